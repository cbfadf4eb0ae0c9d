import { describe, expect, it } from 'vitest';
import { ABSURD_RECEIPT } from '../../../e2e/fake-service/hostile';
import { BugReportClient, EMPTY_DESCRIPTION, readReceipt, successMessage, type BugReportContext } from './bug-report';
import { recordingFetch } from './testing';

const context: BugReportContext = { appUrl: 'https://app.test/', viewport: '1280×800', tab: 'overview', appVersion: '1.0' };
const image = (name: string, size = 10, type = 'image/png') => new File([new Uint8Array(size)], name, { type });
const readAsName = async (f: Blob) => `data:${f.type};base64,${(f as File).name}`;

function client(answer: () => Response | Promise<Response> = () => Response.json({ id: 'b1', attachments: 1, rejected: 0 })) {
  const rec = recordingFetch(answer);
  return { ...rec, c: new BugReportClient({ apiBase: '', fetch: rec.fetch, readDataUrl: readAsName, session: { configured: true, getAccessToken: async () => 'tok' } }) };
}

describe('sendBugReport', () => {
  it('a blank description sends nothing', async () => {
    const { c, calls } = client();
    expect(await c.sendBugReport('  \n ', [image('a.png')], context)).toEqual({ ok: false, error: EMPTY_DESCRIPTION });
    expect(calls).toEqual([]);
  });

  it('sends the trimmed text, the context and the first six images of at most 8 MiB, without a bearer', async () => {
    const { c, calls } = client();
    const files = [
      image('big.png', 9 * 1024 * 1024),
      image('notes.txt', 5, 'text/plain'),
      ...Array.from({ length: 7 }, (_, i) => image(`s${i}.png`)),
      image('edge.png', 8 * 1024 * 1024),
    ];
    const r = await c.sendBugReport('  it broke ', files, context);
    expect(r).toEqual({ ok: true, id: 'b1', attachments: 1, rejected: 0 });
    expect(calls[0].url).toBe('/api/bug-reports');
    expect(calls[0].headers).toEqual({ 'Content-Type': 'application/json' });
    const body = JSON.parse(String(calls[0].body));
    expect(body.message).toBe('it broke');
    expect(body.context).toEqual(context);
    expect(body.attachments.map((a: { name: string }) => a.name)).toEqual(['s0.png', 's1.png', 's2.png', 's3.png', 's4.png', 's5.png']);
    expect(body.attachments[0].dataUrl).toBe('data:image/png;base64,s0.png');
  });

  it.each([
    ['413 with a text body', () => new Response('too large\n', { status: 413 }), 'HTTP 413 — too large'],
    ['413 with an empty body', () => new Response('', { status: 413 }), 'HTTP 413'],
    ['a network failure', () => Promise.reject(new TypeError('Failed to fetch')), 'Failed to fetch'],
  ])('%s', async (_n, answer, error) => {
    expect(await client(answer).c.sendBugReport('x', [], context)).toEqual({ ok: false, error });
  });

  it('a file that cannot be read fails the whole report', async () => {
    const rec = recordingFetch();
    const fail = new BugReportClient({ apiBase: '', fetch: rec.fetch, readDataUrl: () => Promise.reject(new Error('')) });
    expect(await fail.sendBugReport('x', [image('a.png')], context)).toEqual({ ok: false, error: 'Could not read attachment: read failed' });
    expect(rec.calls).toEqual([]);
  });
});

describe('the receipt', () => {
  it.each([
    ['a sane one', { id: 'b1', attachments: 2, rejected: 1 }, 3, { id: 'b1', attachments: 2, rejected: 1 }],
    ['a number id', { id: 17, attachments: 0, rejected: 0 }, 0, { id: '17', attachments: 0, rejected: 0 }],
    ['figures no report can have', ABSURD_RECEIPT, 2, { id: '', attachments: 0, rejected: 0 }],
    ['more stored than sent', { id: 'b', attachments: 7, rejected: 0 }, 6, { id: 'b', attachments: 0, rejected: 0 }],
    ['stored and refused past what was sent', { id: 'b', attachments: 2, rejected: 2 }, 3, { id: 'b', attachments: 2, rejected: 0 }],
    ['a fraction', { id: 'b', attachments: 1.5, rejected: 0 }, 3, { id: 'b', attachments: 0, rejected: 0 }],
    ['not an object', [1, 2], 1, { id: '', attachments: 0, rejected: 0 }],
  ])('%s', (_n, body, sent, want) => {
    expect(readReceipt(body, sent)).toEqual(want);
  });

  it('an absurd receipt gives the plain note, never a figure of its own', async () => {
    const r = await client(() => Response.json(ABSURD_RECEIPT)).c.sendBugReport('x', [image('a.png')], context);
    expect(r.ok && successMessage(r.attachments, r.rejected)).toBe('Thanks — report sent.');
  });

  it('a refusal’s long page is cut to one short line', async () => {
    const page = `<html>\n<body>${'<p>oops</p>\n'.repeat(10_000)}</body></html>`;
    const r = await client(() => new Response(page, { status: 502 })).c.sendBugReport('x', [], context);
    expect(r.ok ? '' : r.error).toMatch(/^HTTP 502 — <html> <body><p>oops<\/p> <p>oops.{200,}…$/);
    expect(r.ok ? 0 : r.error.length).toBeLessThanOrEqual(320);
  });
});

describe('success message', () => {
  it.each([
    [1, 0, 'Thanks — report sent with 1 screenshot.'],
    [2, 1, 'Thanks — report sent with 2 screenshots. (1 attachment(s) skipped.)'],
    [0, 0, 'Thanks — report sent.'],
    [0, 2, 'Thanks — report sent. (2 attachment(s) skipped.)'],
  ])('%i stored, %i rejected', (n, r, text) => {
    expect(successMessage(n, r)).toBe(text);
  });
});
