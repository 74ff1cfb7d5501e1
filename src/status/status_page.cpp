// SPDX-License-Identifier: GPL-2.0-or-later
// The page at /: everything it needs is in this one file (the board is often
// offline, so no CDN, font or external script). It reads /status.json every
// 2 s and writes the data as text nodes only, never as markup.
#include "status/status_server.hpp"

namespace corvane {

// Holds the markup, style and script as one raw string, which StatusServer::answer sends as the
// body for /. In the browser refresh() fetches the JSON and render() spreads it over state(),
// facts() and rows(), the last two emptying their element before they refill it. The keys render()
// reads must match those status_json writes. When the fetch or the drawing fails, the error line
// appears, older data stays visible and the next interval tries again. rows() finds the "none"
// text by changing -rows to -empty in the id, so each table needs both ids.
const std::string_view STATUS_PAGE = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>corvane</title>
<style>
:root { --bg: #f6f7f9; --card: #fff; --ink: #1d232b; --dim: #67707c; --ok: #1f8f4e; --bad: #c0392b; --warn: #b7791f; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.4 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; background: var(--bg); color: var(--ink); }
header { padding: 12px 16px; background: #22303f; color: #fff; display: flex; flex-wrap: wrap; gap: 4px 16px; align-items: baseline; }
header h1 { margin: 0; font-size: 20px; }
header span { color: #c8d2dd; font-size: 13px; }
main { padding: 12px; max-width: 1100px; margin: 0 auto; }
.links { display: grid; grid-template-columns: repeat(auto-fit, minmax(260px, 1fr)); gap: 12px; }
section { background: var(--card); border-radius: 8px; padding: 12px; margin-bottom: 12px; box-shadow: 0 1px 2px rgba(0,0,0,.08); }
h2 { font-size: 15px; margin: 0 0 8px; }
.state { font-weight: 600; }
.up { color: var(--ok); } .down { color: var(--bad); } .wait { color: var(--warn); }
dl { display: grid; grid-template-columns: max-content 1fr; gap: 2px 12px; margin: 0; font-size: 13px; }
dt { color: var(--dim); } dd { margin: 0; font-variant-numeric: tabular-nums; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; width: 100%; font-size: 13px; font-variant-numeric: tabular-nums; }
th, td { text-align: left; padding: 4px 8px; border-bottom: 1px solid #e6e9ed; white-space: nowrap; }
th { color: var(--dim); font-weight: 500; }
.empty { color: var(--dim); font-size: 13px; }
#error { color: var(--bad); font-size: 13px; margin: 0 0 8px; }
</style>
</head>
<body>
<header><h1 id="title">corvane</h1><span id="daemon"></span><span id="updated"></span></header>
<main>
<p id="error" hidden></p>
<div class="links">
<section id="repeater"><h2>Motorola repeater <span class="state" id="repeater-state"></span></h2><dl id="repeater-facts"></dl></section>
<section id="master"><h2>Master <span class="state" id="master-state"></span></h2><dl id="master-facts"></dl></section>
</div>
<section><h2>Calls in progress</h2><div class="scroll"><table>
<thead><tr><th>Direction</th><th>Slot</th><th>Source</th><th>Destination</th><th>Type</th><th>Since</th><th>Frames</th></tr></thead>
<tbody id="calls-rows"></tbody></table></div><p class="empty" id="calls-empty">none</p></section>
<section><h2>Last heard</h2><div class="scroll"><table>
<thead><tr><th>End</th><th>Direction</th><th>Slot</th><th>Source</th><th>Alias</th><th>Destination</th><th>Type</th><th>Duration</th><th>Frames</th><th>Lost</th><th>Vocoder corr./repl.</th><th>Late / reord. / stand-ins</th><th>Delay ms</th><th>Ended by</th></tr></thead>
<tbody id="heard-rows"></tbody></table></div><p class="empty" id="heard-empty">no calls yet</p></section>
<section><h2>Position reports</h2><div class="scroll"><table>
<thead><tr><th>Time</th><th>Slot</th><th>Source</th><th>Destination</th><th>Latitude</th><th>Longitude</th><th>Speed</th></tr></thead>
<tbody id="positions-rows"></tbody></table></div><p class="empty" id="positions-empty">none yet</p></section>
</main>
<script>
"use strict";
const $ = (id) => document.getElementById(id);
const arrow = (d) => d === "repeater_to_network" ? "repeater \u2192 network" : "network \u2192 repeater";
const clock = (iso) => { const t = new Date(iso); return isNaN(t) ? "" : t.toLocaleTimeString(); };
const when = (iso) => { const t = new Date(iso); return isNaN(t) ? "" : t.toLocaleString(); };
const secs = (s) => s == null ? "" : (s < 60 ? s.toFixed(1) + " s" : Math.floor(s / 60) + " min " + Math.round(s % 60) + " s");
function facts(id, pairs) {
  const dl = $(id);
  dl.replaceChildren();
  for (const [k, v] of pairs) {
    const dt = document.createElement("dt"), dd = document.createElement("dd");
    dt.textContent = k; dd.textContent = v == null ? "\u2013" : String(v);
    dl.append(dt, dd);
  }
}
function rows(id, items, cells, cls) {
  const body = $(id);
  body.replaceChildren();
  for (const item of items) {
    const tr = document.createElement("tr");
    if (cls) tr.className = cls;
    for (const c of cells(item)) { const td = document.createElement("td"); td.textContent = String(c); tr.append(td); }
    body.append(tr);
  }
  $(id.replace("-rows", "-empty")).hidden = items.length > 0;
}
function state(id, text, cls) { const e = $(id); e.textContent = text; e.className = "state " + cls; }
function render(s) {
  const d = s.daemon, r = s.repeater_link, m = s.master_link;
  $("title").textContent = "corvane " + d.callsign;
  $("daemon").textContent = "ID " + d.repeater_id + " \u00b7 TS " + d.timeslots.join("+") + " \u00b7 up " + secs(d.uptime_s) + " \u00b7 version " + d.version;
  $("updated").textContent = "updated " + clock(s.time);
  state("repeater-state", r.state, r.state === "alive" ? "up" : r.state === "silent" ? "down" : "wait");
  facts("repeater-facts", [["address", r.address + ":" + r.port], ["our peer ID", r.peer_id],
    ["last packet", r.last_packet_age_s == null ? null : secs(r.last_packet_age_s) + " ago"],
    ["registrations sent", r.registrations_sent], ["trailer failures", r.trailer_failures]]);
  state("master-state", m.logged_in ? "logged in" : "not logged in", m.logged_in ? "up" : "down");
  facts("master-facts", [["address", m.address == null ? "looking up " + m.configured : m.address === m.configured ? m.address : m.configured + " = " + m.address], ["logins sent", m.logins_sent],
    ["last login", m.last_login == null ? null : when(m.last_login)],
    ["identification", m.identification_acknowledged ? "acknowledged" : "not acknowledged"],
    ["path, last 5 min", m.path.lateness_p95_ms == null ? null : "lateness p95 \u2264 " + m.path.lateness_p95_ms + " ms \u00b7 loss " + (100 * m.path.loss).toFixed(1) + " %"],
    ["TX / RX", (d.tx_frequency_hz / 1e6).toFixed(4) + " / " + (d.rx_frequency_hz / 1e6).toFixed(4) + " MHz"]]);
  rows("calls-rows", s.calls_in_progress, (c) => [arrow(c.direction), c.slot, c.source, c.destination, c.type, clock(c.start), c.frames], "call");
  rows("heard-rows", s.last_heard, (h) => [clock(h.end), arrow(h.direction), h.slot, h.source, h.talker_alias == null ? "" : h.talker_alias, h.destination, h.type,
    secs(h.duration_s), h.frames, h.frames_lost, h.vocoder_corrected + " / " + h.vocoder_replaced,
    h.late == null ? "" : h.late + " / " + h.reordered + " / " + h.concealed, h.playout_delay_ms == null ? "" : h.playout_delay_ms, h.ended_by], "heard");
  rows("positions-rows", s.positions, (p) => [clock(p.time), p.slot, p.source, p.destination, p.latitude, p.longitude, p.speed], "position");
}
async function refresh() {
  try {
    const response = await fetch("status.json", { cache: "no-store" });
    if (!response.ok) throw new Error("HTTP " + response.status);
    render(await response.json());
    $("error").hidden = true;
  } catch (e) {
    $("error").textContent = "No answer from the daemon (" + e.message + "); trying again.";
    $("error").hidden = false;
  }
}
refresh();
setInterval(refresh, 2000);
</script>
</body>
</html>
)PAGE";

}  // namespace corvane
