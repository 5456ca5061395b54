// Talking to zkhost: the published state (long polls) and the user's events.
import { merged, withParts } from './state_parts.js';

const token = new URLSearchParams(location.search).get('token') || '';

function headers(extra = {}) {
  return { 'X-Zk-Token': token, ...extra };
}

// Events go out one after another, in the order the user made them: two
// requests in flight at once could reach the host the other way round.
let queue = Promise.resolve();

// Events sent and not yet answered, and the newest state version an answer
// named (the page has not drawn its acts' effects before it draws that).
let unanswered = 0;
let answeredVersion = 0;
const answerListeners = [];
export const waitingForAnswers = (drawnVersion) => unanswered > 0 || answeredVersion > drawnVersion;
export function onAnswer(listener) {
  answerListeners.push(listener);
}

// Sends one event; resolves to {accepted, error, version, result}.
export function send(event) {
  unanswered++;
  const sent = queue.then(() => post(event)).then((r) => {
    unanswered--;
    answeredVersion = Math.max(answeredVersion, r.version || 0);
    for (const listener of answerListeners) listener();
    return r;
  });
  queue = sent.catch(() => {});
  return sent;
}

async function post(event) {
  let response;
  try {
    response = await fetch('/api/event', {
      method: 'POST',
      headers: headers({ 'Content-Type': 'application/json' }),
      body: JSON.stringify(event),
    });
  } catch (e) {
    return { accepted: false, error: 'zkhost cannot be reached' };
  }
  try {
    const answer = await response.json();
    return { accepted: !!answer.accepted, error: answer.error || '', version: answer.version || 0, result: answer.result };
  } catch (e) {
    return { accepted: false, error: `zkhost answered ${response.status}` };
  }
}

// Asks zkhost about the drawing (`view`, `hit`); resolves to its answer, or
// null when it cannot be had.
export async function ask(what, params) {
  try {
    const response = await fetch(`/api/${what}?${new URLSearchParams(params)}`, { headers: headers(), cache: 'no-store' });
    return response.ok ? await response.json() : null;
  } catch (e) {
    return null;
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Calls onState(state, version) for every new state until zkhost stops;
// onConnection(ok, text) tells whether zkhost answers. Each answer holds
// only the parts of the state that changed (a part that is gone is null).
export async function follow(onState, onConnection, onStopped) {
  let since = 0;
  const state = {};
  let failures = 0;
  for (;;) {
    let answer;
    try {
      const response = await fetch(`/api/state?since=${since}&wait=20000`, { headers: headers(), cache: 'no-store' });
      if (response.status === 403) {
        onConnection(false, 'access refused: open the address zkhost printed');
        return;
      }
      if (!response.ok) throw new Error(`status ${response.status}`);
      answer = await response.json();
    } catch (e) {
      failures += 1;
      if (failures >= 3) {
        onStopped();
        return;
      }
      onConnection(false, 'reconnecting…');
      await sleep(500 * failures);
      continue;
    }
    failures = 0;
    onConnection(true, '');
    if (answer.version > since) {
      since = answer.version;
      for (const [key, value] of Object.entries(answer.state)) {
        if (value === null) delete state[key];
        else state[key] = merged(state[key], value);
      }
      onState(withParts(state), answer.version);
    }
    if (answer.shutDown) {
      onStopped();
      return;
    }
  }
}

export function helpAddress(tag, language) {
  const q = new URLSearchParams({ token });
  if (language) q.set('lang', language);
  return `/help/${encodeURIComponent(tag)}?${q}`;
}
