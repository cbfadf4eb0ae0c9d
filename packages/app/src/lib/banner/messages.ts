// The banner's messages: 14 verses, then 20 affirmations.
import type { BannerMessage } from './banner';

// Verses from the World English Bible (public domain), read from Debian's sword-text-web with diatheke.
export const VERSE_ABBREVIATION = 'WEB';
export const VERSE_CREDIT = 'Scripture quotations are from the World English Bible (WEB), public domain; “World English Bible” is a trademark of eBible.org.';

export const BANNER_MESSAGES: readonly BannerMessage[] = [
  { kind: 'verse', text: "I can do all things through Christ who strengthens me.", ref: "Philippians 4:13" },
  { kind: 'verse', text: "Haven’t I commanded you? Be strong and courageous. Don’t be afraid. Don’t be dismayed, for Yahweh your God is with you wherever you go.", ref: "Joshua 1:9" },
  { kind: 'verse', text: "but those who wait for Yahweh will renew their strength. They will mount up with wings like eagles. They will run, and not be weary. They will walk, and not faint.", ref: "Isaiah 40:31" },
  { kind: 'verse', text: "Trust in Yahweh with all your heart, and don’t lean on your own understanding.", ref: "Proverbs 3:5" },
  { kind: 'verse', text: "God is our refuge and strength, a very present help in trouble.", ref: "Psalm 46:1" },
  { kind: 'verse', text: "We know that all things work together for good for those who love God, for those who are called according to his purpose.", ref: "Romans 8:28" },
  { kind: 'verse', text: "Let all that you do be done in love.", ref: "1 Corinthians 16:14" },
  { kind: 'verse', text: "This is the day that Yahweh has made. We will rejoice and be glad in it!", ref: "Psalm 118:24" },
  { kind: 'verse', text: "Come to me, all you who labor and are heavily burdened, and I will give you rest.", ref: "Matthew 11:28" },
  { kind: 'verse', text: "It is because of Yahweh’s loving kindnesses that we are not consumed, because his mercies don’t fail. They are new every morning. Great is your faithfulness.", ref: "Lamentations 3:22-23" },
  { kind: 'verse', text: "Let’s not be weary in doing good, for we will reap in due season if we don’t give up.", ref: "Galatians 6:9" },
  { kind: 'verse', text: "Yahweh is my shepherd; I shall lack nothing.", ref: "Psalm 23:1" },
  { kind: 'verse', text: "Yahweh, your God, is among you, a mighty one who will save. He will rejoice over you with joy. He will calm you in his love. He will rejoice over you with singing.", ref: "Zephaniah 3:17" },
  { kind: 'verse', text: "He has shown you, O man, what is good. What does Yahweh require of you, but to act justly, to love mercy, and to walk humbly with your God?", ref: "Micah 6:8" },
  { kind: 'affirmation', text: "Progress over perfection." },
  { kind: 'affirmation', text: "Don't let perfection get in the way of progress." },
  { kind: 'affirmation', text: "Mistakes are just data. Learn, adjust, and run it back." },
  { kind: 'affirmation', text: "A kind word carries a key. Encourage your group." },
  { kind: 'affirmation', text: "You showed up and gave it your best. That matters." },
  { kind: 'affirmation', text: "Stay positive — your attitude lifts the whole team." },
  { kind: 'affirmation', text: "Every expert was once a beginner." },
  { kind: 'affirmation', text: "Be kind to someone today." },
  { kind: 'affirmation', text: "Celebrate the small wins along the way." },
  { kind: 'affirmation', text: "Rest when you need to. You're more than your score." },
  { kind: 'affirmation', text: "Great groups are built on patience and communication." },
  { kind: 'affirmation', text: "Soft skills are more important than hard skills." },
  { kind: 'affirmation', text: "Your effort inspires others. Keep it up!" },
  { kind: 'affirmation', text: "You are loved." },
  { kind: 'affirmation', text: "You are capable of more than you know." },
  { kind: 'affirmation', text: "Your presence makes a difference." },
  { kind: 'affirmation', text: "Every day is a new opportunity to grow." },
  { kind: 'affirmation', text: "You are unique. You are special." },
  { kind: 'affirmation', text: "Don't forget it's a game: let's have fun!" },
  { kind: 'affirmation', text: "You've got this." },
];
