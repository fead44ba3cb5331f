// The simulator's web console: the state, the fault rules and the journal, live. Everything
// goes through the admin API of the server that served this page; the journal arrives as
// server-sent events from /_sim/events.
"use strict";

const $ = (sel) => document.querySelector(sel);

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k.startsWith("on")) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c instanceof Node ? c : String(c));
  return e;
}

function say(text) { $("#status").textContent = text; }

// Every change is typed JSON, with a body or without: the simulator takes no other.
async function api(method, path, body) {
  const res = await fetch(path, {
    method,
    headers: method === "GET" ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  const data = text ? JSON.parse(text) : null;
  if (!res.ok) throw new Error((data && data.error) || res.status + " " + res.statusText);
  return data;
}

// Runs a change; its error shows in the status line and, for a form's, next to the form.
async function act(what, fn, errorBox) {
  try {
    await fn();
    say(what + ": done");
    if (errorBox) errorBox.textContent = "";
  } catch (e) {
    say(what + ": " + e.message);
    if (errorBox) errorBox.textContent = e.message;
  }
  await refresh();
}

// A table's "nothing here" line, shown while the table has no rows.
function showEmpty(id, empty) { $("#" + id).hidden = !empty; }

function shareTargets(state, device) {
  return (state.shares || []).filter((s) => s.device === device.name).map((s) => s.target);
}

function deviceCard(state, d) {
  const online = !!d.online;
  const nat = d.nat || {};
  const ports = (nat.ports || []).map((p) => p.name + " " + p.local + (p.nat ? "\u2192" + p.nat : "")).join(", ");
  const org = (state.orgs || []).find((o) => o.id === d.orgId);
  const card = el("div", { class: "device", id: "device-" + d.name, "data-device": d.name },
    el("b", {}, d.name), " ", d.displayName || "", " ", el("code", {}, d.sn), " ",
    el("span", { class: online ? "online" : "offline" }, online ? "online" : "offline"), " ",
    el("button", {
      id: "toggle-" + d.name,
      onclick: () => act((online ? "offline " : "online ") + d.name,
        () => api("POST", "/_sim/devices/" + encodeURIComponent(d.name) + (online ? "/offline" : "/online"))),
    }, online ? "set offline" : "set online"),
    el("div", {}, "NAT: " + (nat.type !== undefined ? "type " + nat.type + ", " : "") + "local " + (nat.localIp || "-") +
      (ports ? "; ports " + ports : "")),
    el("div", {}, "organisation: " + (org ? org.name + " (" + org.id + ")" : d.orgId ? d.orgId : "-") +
      "; shared with: " + (shareTargets(state, d).join(", ") || "nobody")));
  for (const [i, r] of (d.recordings || []).entries()) {
    card.append(el("div", {}, "recording ch" + r.channel + " " + new Date(r.begin * 1000).toISOString() + " +" +
      (r.end - r.begin) + " s ",
      el("button", { class: "play", id: "play-" + d.name + "-" + i, onclick: () => playRecording(d, r) }, "play")));
  }
  return card;
}

function render(state) {
  $("#clock").textContent = "clock " + new Date(state.clock * 1000).toISOString().replace(".000", "");
  const accounts = $("#accounts");
  accounts.replaceChildren();
  const owners = (state.users || []).map((u) => u.name);
  for (const d of state.devices || []) if (d.owner && !owners.includes(d.owner)) owners.push(d.owner);
  for (const name of owners) {
    const user = (state.users || []).find((u) => u.name === name);
    const box = el("div", { class: "account", id: "account-" + name },
      el("h3", {}, name, user && user.expired ? " (expired)" : ""));
    for (const d of (state.devices || []).filter((x) => x.owner === name)) box.append(deviceCard(state, d));
    accounts.append(box);
  }
  const unowned = (state.devices || []).filter((x) => !x.owner);
  if (unowned.length) {
    const box = el("div", { class: "account" }, el("h3", {}, "not bound"));
    for (const d of unowned) box.append(deviceCard(state, d));
    accounts.append(box);
  }
  for (const box of accounts.querySelectorAll(".account")) {
    if (!box.querySelector(".device")) box.append(el("p", { class: "empty" }, "no devices"));
  }
  if (!accounts.children.length) accounts.append(el("p", { class: "empty", id: "accounts-empty" }, "no accounts, no devices"));
  $("#shares tbody").replaceChildren(...(state.shares || []).map((s) =>
    el("tr", {}, el("td", {}, s.device), el("td", {}, s.owner), el("td", {}, s.target),
      el("td", {}, s.channel || "all"), el("td", {}, s.end || "-"))));
  $("#orgs tbody").replaceChildren(...(state.orgs || []).map((o) =>
    el("tr", {}, el("td", {}, o.id), el("td", {}, o.name), el("td", {}, o.owner), el("td", {}, o.parentId))));
  showEmpty("shares-empty", !(state.shares || []).length);
  showEmpty("orgs-empty", !(state.orgs || []).length);
  const pulls = state.pulls || [];
  if (playingLive && !pulls.some((p) => p.liveId === playingLive)) endLive(playingLive);
  $("#media-note").replaceChildren("Open pull requests: " + (pulls.length ? "" : "none"),
    ...pulls.map((p) => el("button", { class: "watch", onclick: () => playLive(p.liveId) }, "watch " + p.liveId)));
}

function matches(rule) {
  const parts = [];
  for (const k of ["method", "route", "call", "command", "user", "device", "query"]) if (rule[k]) parts.push(k + " " + rule[k]);
  return parts.join(", ") || "every request";
}

function renderFaults(list) {
  const rules = Array.isArray(list) ? list : (list && list.rules) || [];
  $("#faults tbody").replaceChildren(...rules.map((r) =>
    el("tr", { id: "fault-" + r.id }, el("td", {}, r.id), el("td", {}, matches(r)),
      el("td", {}, r.fault + (r.fault === "status" ? " " + r.status : "") + (r.fault === "result" ? " " + r.result : "") +
        (r.ms ? " " + r.ms + " ms" : "") + (r.count >= 0 ? " \u00d7" + r.count : "")),
      el("td", {}, r.applied || 0),
      el("td", {}, el("button", { id: "remove-" + r.id, onclick: () => act("remove rule " + r.id, () => api("DELETE", "/_sim/faults/" + r.id)) },
        "remove")))));
  showEmpty("faults-empty", !rules.length);
}

async function refresh() {
  try {
    const [state, faults] = await Promise.all([api("GET", "/_sim/state"), api("GET", "/_sim/faults")]);
    render(state);
    renderFaults(faults);
  } catch (e) {
    say("cannot read the state: " + e.message);
  }
}

function faultFromForm() {
  const rule = { fault: $("#fault-kind").value };
  for (const k of ["route", "method", "call", "command", "user", "device", "query"]) {
    const v = $("#fault-" + k).value.trim();
    if (v) rule[k] = k === "method" ? v.toUpperCase() : v;
  }
  const number = (id) => Number($(id).value);
  if (rule.fault === "status" || rule.fault === "reply") rule.status = number("#fault-status");
  if (rule.fault === "status" || rule.fault === "result") rule.result = number("#fault-result");
  if (["delay", "trickle", "silence"].includes(rule.fault)) rule.ms = number("#fault-ms");
  if ($("#fault-count").value !== "") rule.count = number("#fault-count");
  if (number("#fault-probability") !== 1) rule.probability = number("#fault-probability");
  if (rule.fault === "reply") rule.body = $("#fault-body").value;
  return rule;
}

function journalRow(line) {
  const request = line.method + " " + line.path + (line.query ? "?" + line.query : "") +
    (line.command ? " [" + line.command + "]" : "");
  return el("tr", { class: line.fault ? "faulty journal-line" : "journal-line", "data-seq": line.seq },
    el("td", {}, line.seq), el("td", {}, (line.time || "").replace(/^.*T/, "")), el("td", {}, request),
    el("td", {}, line.user || ""), el("td", {}, line.status), el("td", {}, line.result === null ? "" : line.result),
    el("td", {}, line.ms), el("td", { class: "fault" }, line.fault || ""),
    el("td", { class: "body" }, line.body || ""));
}

let lastSeq = 0;
function followJournal() {
  const events = new EventSource("/_sim/events?since=" + (lastSeq + 1));
  events.onmessage = (e) => {
    const body = $("#journal tbody");
    for (const line of JSON.parse(e.data)) {
      if (line.seq <= lastSeq) continue;
      lastSeq = line.seq;
      body.prepend(journalRow(line));
    }
    showEmpty("journal-empty", !body.children.length);
    while (body.children.length > 500) body.lastChild.remove();
    refresh();
  };
  events.onerror = () => say("journal: reconnecting");
}

// What the player shows, under it: playing, buffering, ended.
function playerState(text) { $("#player-state").textContent = text; }

// The browser plays HLS itself (chromium does), so no player library is needed. A live
// stream's first fragments may not parse yet: it is tried again a few times.
function play(url, retries, what) {
  const video = $("#player");
  video.onerror = () => {
    if (retries > 0) setTimeout(() => { if (video.dataset.url === url) play(url, retries - 1, what); }, 1000);
    else playerState("cannot play " + what + ": " + (video.error ? video.error.message : "error"));
  };
  video.onplaying = () => playerState("playing " + what);
  video.onwaiting = () => playerState("buffering " + what);
  video.onended = () => playerState(what + " ended");
  video.dataset.url = url;
  video.src = url;
  video.play().catch(() => {});
}

// The live ID the player shows, while its pull is open.
let playingLive = null;

// A live stream whose pull stopped (or expired) has ended: the player says so and lets go of
// it, instead of buffering what will not come.
function endLive(liveId) {
  playingLive = null;
  const video = $("#player");
  video.onerror = video.onwaiting = video.onplaying = null;
  delete video.dataset.url;
  video.removeAttribute("src");
  video.load();
  playerState("live " + liveId + " ended: its pull stopped");
}

// A recording's first minute as the cloud lists it: ten-second segments from the media server.
function playRecording(device, rec) {
  const end = Math.min(rec.end, rec.begin + 60);
  let m3u8 = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n";
  for (let t = rec.begin; t < end; t += 10) {
    const s = Math.min(10, end - t);
    m3u8 += "#EXTINF:" + s.toFixed(3) + ",\n" + location.origin + "/media/" + encodeURIComponent(device.sn) + "/" +
      rec.channel + "/" + Math.floor(t) + ".ts?d=" + Math.round(s * 1000) + "\n";
  }
  m3u8 += "#EXT-X-ENDLIST\n";
  say("playing " + device.name + " ch" + rec.channel);
  playingLive = null;
  play(URL.createObjectURL(new Blob([m3u8], { type: "application/vnd.apple.mpegurl" })), 0,
    device.name + " ch" + rec.channel);
}

function playLive(liveId) {
  say("live " + liveId);
  playingLive = liveId;
  play("/_sim/live/" + encodeURIComponent(liveId) + ".m3u8", 10, "live " + liveId);
}

// The SDK functions a rule may name, for the form's "SDK call" field.
async function listCalls() {
  try {
    const names = [...new Set((await api("GET", "/_sim/calls")).map((c) => c.call))];
    $("#calls").replaceChildren(...names.map((n) => el("option", { value: n })));
  } catch (e) {
    say("cannot read the SDK calls: " + e.message);
  }
}

$("#fault-form").addEventListener("submit", (e) => {
  e.preventDefault();
  act("add rule", () => api("POST", "/_sim/faults", faultFromForm()), $("#fault-error"));
});
$("#clock-form").addEventListener("submit", (e) => {
  e.preventDefault();
  act("clock", () => api("POST", "/_sim/clock", { advance: Number($("#clock-advance").value) }), $("#clock-error"));
});
$("#reset").addEventListener("click", () => act("reset", async () => {
  await api("POST", "/_sim/reset");
  $("#journal tbody").replaceChildren();
  showEmpty("journal-empty", true);
}));

refresh();
listCalls();
followJournal();
