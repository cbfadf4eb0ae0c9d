// A confirmation asked inside the page: the desktop shell's own `confirm` rejects, so the page shows its
// own modal dialog and waits for the answer. One dialog serves the whole page and is reused.
const DIALOG_ID = 'page-confirm';

export function confirmInPage(question: string, doc: Document = document): Promise<boolean> {
  let dialog = doc.getElementById(DIALOG_ID) as HTMLDialogElement | null;
  if (!dialog) {
    dialog = doc.createElement('dialog');
    dialog.id = DIALOG_ID;
    dialog.className = 'page-confirm';
    dialog.setAttribute('aria-modal', 'true');
    // Made outside any component, so it carries its own look on the theme's colours.
    dialog.style.cssText =
      'background: #0c1932; color: var(--text, #f8fbff); border: 1px solid var(--border, #8fabde38);' +
      'border-radius: 12px; padding: 18px 20px; max-width: min(420px, 92vw); box-shadow: 0 18px 48px rgba(0, 0, 0, 0.6);';
    const text = doc.createElement('p');
    const row = doc.createElement('div');
    row.className = 'page-confirm-row';
    row.style.cssText = 'display: flex; justify-content: flex-end; gap: 8px; margin-top: 12px;';
    const cancel = doc.createElement('button');
    cancel.type = 'button';
    cancel.className = 'ghost';
    cancel.textContent = 'Cancel';
    cancel.value = 'no';
    const ok = doc.createElement('button');
    ok.type = 'button';
    ok.className = 'primary';
    ok.textContent = 'OK';
    ok.value = 'yes';
    row.append(cancel, ok);
    dialog.append(text, row);
    doc.body.append(dialog);
  }
  const d = dialog;
  // A question still open is answered "no" before the next one takes the dialog.
  d.dispatchEvent(new Event('page-confirm-replaced'));
  // Other users' names go in as text, never as markup.
  d.querySelector('p')!.textContent = question;
  return new Promise<boolean>((resolve) => {
    const [cancel, ok] = Array.from(d.querySelectorAll('button'));
    const finish = (answer: boolean) => {
      cancel.removeEventListener('click', onCancel);
      ok.removeEventListener('click', onOk);
      d.removeEventListener('cancel', onEscape);
      d.removeEventListener('page-confirm-replaced', onReplaced);
      if (d.open) d.close();
      resolve(answer);
    };
    const onCancel = () => finish(false);
    const onOk = () => finish(true);
    const onEscape = (e: Event) => {
      e.preventDefault();
      finish(false);
    };
    const onReplaced = () => finish(false);
    cancel.addEventListener('click', onCancel);
    ok.addEventListener('click', onOk);
    d.addEventListener('cancel', onEscape);
    d.addEventListener('page-confirm-replaced', onReplaced);
    if (typeof d.showModal === 'function' && !d.open) d.showModal();
    else d.setAttribute('open', '');
  });
}
