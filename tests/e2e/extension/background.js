// Drives the native host for the desktop tests. The test writes session.json next to this
// file (where to report, which requests to send) and waits for one report: every message
// the host sent, in order, and why the port closed if it did.
"use strict";

const HostName = "pt.zentravo.kovra";

async function run() {
  const session = await (await fetch(chrome.runtime.getURL("session.json"))).json();
  const received = [];
  let reported = false;
  const report = (disconnect) => {
    if (reported) {
      return;
    }
    reported = true;
    fetch(session.reportUrl, {method: "POST", mode: "no-cors", body: JSON.stringify({received, disconnect})});
  };

  const port = chrome.runtime.connectNative(HostName);
  // The host speaks first (its status); each request goes out once the previous answer is in.
  let next = 0;
  port.onMessage.addListener((message) => {
    received.push(message);
    if (next < session.requests.length) {
      port.postMessage(session.requests[next++]);
      return;
    }
    port.disconnect();
    report(null);
  });
  port.onDisconnect.addListener(() => {
    report(chrome.runtime.lastError ? chrome.runtime.lastError.message : "disconnected");
  });
}

run().catch((error) => console.error(error));
