// The scanner's JSON API, as the page uses it. Every failure becomes an
// Error whose message is the server's own explanation.

async function answer(response) {
  const type = response.headers.get("Content-Type") || "";
  if (!response.ok) {
    let message = `The scanner answered ${response.status}.`;
    if (type.startsWith("application/json")) message = (await response.json()).error || message;
    const error = new Error(message);
    error.status = response.status;
    throw error;
  }
  return type.startsWith("application/json") ? response.json() : response.blob();
}

async function send(path, options) {
  let response;
  try {
    response = await fetch(path, { cache: "no-store", ...options });
  } catch {
    const error = new Error("The scanner cannot be reached. Is it switched on and on the network?");
    error.status = 0;
    throw error;
  }
  return answer(response);
}

export const get = (path) => send(path);

// State changes are POSTs of JSON, which another site's page cannot make.
export const post = (path, body = {}) =>
  send(path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Follows a scan until it ends; `onProgress` hears its state each time.
export async function follow(id, onProgress) {
  for (;;) {
    const scan = await get(`api/scans/${id}`);
    onProgress(scan);
    if (scan.state !== "scanning") return scan;
    await pause(250);
  }
}
