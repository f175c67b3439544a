// The parent portal: accounts, children and their progress, through the
// account service's JSON interface. Documents travel as tagged values
// (["s","text"], ["i",5], ["m",{...}]), so numbers keep their types.
"use strict";

const api = {
  token: sessionStorage.getItem("token"),
  userId: sessionStorage.getItem("userId"),
  async call(path, body) {
    const headers = { "Content-Type": "application/json" };
    if (this.token) headers.Authorization = "Bearer " + this.token;
    let res;
    try {
      res = await fetch(path, { method: body === undefined ? "GET" : "POST", headers,
                                body: body === undefined ? undefined : JSON.stringify(body) });
    } catch (e) {
      throw new Error("The account service could not be reached. Check the connection and try again.");
    }
    const data = await res.json().catch(() => ({}));
    if (!res.ok) {
      if (res.status === 401 && this.token) signOut();
      throw new Error(data.error || "The account service answered " + res.status + ".");
    }
    return data;
  },
};

// Tagged values to plain ones and back (top-level fields only need these).
function untag(v) {
  switch (v[0]) {
    case "m": return Object.fromEntries(Object.entries(v[1]).map(([k, x]) => [k, untag(x)]));
    case "a": return v[1].map(untag);
    case "n": return null;
    default: return v[1];
  }
}
const tagText = (s) => ["s", s];

function newId() {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const bytes = crypto.getRandomValues(new Uint8Array(20));
  return Array.from(bytes, (b) => alphabet[b % 62]).join("");
}

const $ = (id) => document.getElementById(id);
function say(text, ok) {
  $("message").textContent = text || "";
  $("message").className = ok ? "ok" : "";
}

function signOut() {
  api.token = api.userId = null;
  sessionStorage.clear();
  show();
}

async function query(collection, filters) {
  const r = await api.call("/v1/documents/query", {
    collection,
    filters: Object.entries(filters).map(([field, value]) => ({ field, value: tagText(value) })),
  });
  return r.documents.map((d) => ({ id: d.id, fields: untag(d.fields) }));
}

function progressOf(child, expDocs, overallDocs) {
  const experiments = [];
  let overall = null;
  for (const d of overallDocs)
    for (const [k, v] of Object.entries(d.fields))
      if (k !== "ParentId" && k !== "ChildId" && typeof v === "number") overall = Math.max(overall ?? 0, v);
  for (const d of expDocs) {
    let p;
    try { p = JSON.parse(d.fields.Experiments || "{}"); } catch (e) { continue; }
    for (const [name, e] of Object.entries(p.Experiments || {}))
      experiments.push({ name, pct: Math.max(0, Math.min(100, Number(e.TotalExperiments) || 0)),
                         steps: (e.ExperimentViewedList || []).length });
    if (overall === null && typeof p.TotalProgress === "number") overall = p.TotalProgress;
  }
  return { experiments, overall: overall ?? 0 };
}

async function showChildren() {
  const list = $("children");
  const children = await query("ChildInfo", { ParentId: api.userId });
  const items = await Promise.all(children.map(async (c) => {
    const [exp, overall] = await Promise.all([
      query("AppExpProgress", { ParentId: api.userId, ChildId: c.id }),
      query("AppProgress", { ParentId: api.userId, ChildId: c.id }),
    ]);
    return { child: c, progress: progressOf(c, exp, overall) };
  }));
  list.replaceChildren();
  for (const { child, progress } of items) {
    const li = $("childTemplate").content.firstElementChild.cloneNode(true);
    li.dataset.childId = child.id;
    li.querySelector(".nick").textContent = child.fields.ChildNick ?? "(no name)";
    li.querySelector(".overall").textContent = progress.overall + "% overall";
    li.querySelector(".rename").addEventListener("click", () => rename(child));
    const box = li.querySelector(".experiments");
    if (!progress.experiments.length) {
      const p = document.createElement("p");
      p.className = "none";
      p.textContent = "No experiments finished yet.";
      box.append(p);
    }
    for (const e of progress.experiments) {
      const row = document.createElement("div");
      row.className = "experiment";
      const name = document.createElement("span");
      name.textContent = e.name;
      const bar = document.createElement("div");
      bar.className = "bar";
      const fill = document.createElement("div");
      fill.style.width = e.pct + "%";
      bar.append(fill);
      const pct = document.createElement("span");
      pct.textContent = e.pct + "%";
      row.append(name, bar, pct);
      box.append(row);
    }
    list.append(li);
  }
}

async function rename(child) {
  const nick = prompt("New nickname for " + (child.fields.ChildNick ?? "this child"), child.fields.ChildNick ?? "");
  if (nick === null || !nick.trim()) return;
  try {
    await api.call("/v1/documents/write", { collection: "ChildInfo", id: child.id,
                                            fields: ["m", { ChildNick: tagText(nick.trim()) }] });
    say("Renamed.", true);
    await showChildren();
  } catch (e) { say(e.message); }
}

async function show() {
  const signedIn = !!api.token;
  $("signInPanel").hidden = signedIn;
  $("familyPanel").hidden = !signedIn;
  $("signOut").hidden = !signedIn;
  if (!signedIn) return;
  try {
    const me = await api.call("/v1/session");
    $("who").textContent = "Signed in as " + me.email;
    await showChildren();
  } catch (e) { say(e.message); }
}

$("accountForm").addEventListener("submit", async (ev) => {
  ev.preventDefault();
  try {
    const r = await api.call("/v1/sessions", { email: $("email").value, password: $("password").value });
    $("password").value = "";
    api.token = r.token;
    api.userId = r.userId;
    sessionStorage.setItem("token", r.token);
    sessionStorage.setItem("userId", r.userId);
    say("");
    await show();
  } catch (e) { say(e.message); }
});

$("createAccount").addEventListener("click", async () => {
  try {
    await api.call("/v1/accounts", { email: $("email").value, password: $("password").value });
    say("Account created. Sign in with it.", true);
  } catch (e) { say(e.message); }
});

$("addChildForm").addEventListener("submit", async (ev) => {
  ev.preventDefault();
  const nick = $("newChild").value.trim();
  if (!nick) return;
  try {
    await api.call("/v1/documents/write", { collection: "ChildInfo", id: newId(),
      fields: ["m", { ParentId: tagText(api.userId), ChildNick: tagText(nick) }] });
    $("newChild").value = "";
    say(nick + " was added.", true);
    await showChildren();
  } catch (e) { say(e.message); }
});

$("signOut").addEventListener("click", signOut);
show();
