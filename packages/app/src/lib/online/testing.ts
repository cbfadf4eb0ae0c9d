// Test doubles shared by the online clients' tests.

export interface Call {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

/** A fetch that records every call and answers from a function of the URL. */
export function recordingFetch(answer: (url: string, init: RequestInit) => Response | Promise<Response> = () => new Response('{}')) {
  const calls: Call[] = [];
  const fetch = async (url: string, init: RequestInit = {}) => {
    calls.push({ url, method: init.method ?? 'GET', headers: { ...(init.headers as Record<string, string>) }, body: init.body });
    return answer(url, init);
  };
  return { calls, fetch };
}

