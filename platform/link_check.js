// The check that a loaded page links to the site, run by the browser bridge once the page has
// completed. It is the body of a function called with one argument, `site` (the site as the user typed
// it: a host, perhaps followed by a path), in a script world of the program's own: the page's scripts
// share the document with it but none of their globals or prototypes, so they can neither see it nor
// change what it finds. It only reads the document: it never clicks, submits or scrolls.
//
// Looks at the page, at every frame of it that belongs to the same origin (another origin's frame
// cannot be read from here) and at the open shadow roots in them, and answers an object of three
// texts:
//   {outcome: "linked", link: <the href, made absolute>, rel: <its rel attribute>}
//       for an <a href> (or an image map's <area href>) whose host is the site's host or a
//       subdomain of it; a followed link is preferred to a nofollow one;
//   {outcome: "mentioned", link: "", rel: ""} when no such link exists but the text names the site;
//   {outcome: "loaded", link: "", rel: ""} otherwise.
const typed = String(site);
const host = (() => {
  const name = typed.split(/[/?#]/)[0];
  try {
    return new URL("http://" + name).hostname.replace(/\.$/, "");
  } catch (e) {
    return name.toLowerCase();
  }
})();
const isSiteHost = (name) => {
  const bare = name.replace(/\.$/, "");
  return bare === host || bare.endsWith("." + host);
};
const isNofollow = (rel) => /(^|\s)nofollow(\s|$)/i.test(rel);

// The documents, and the open shadow roots inside them, that may hold links.
const documents = [];
const roots = [];
const visitRoot = (root) => {
  roots.push(root);
  for (const element of root.querySelectorAll("*")) {
    if (element.shadowRoot) visitRoot(element.shadowRoot);
  }
};
const visit = (doc) => {
  if (!doc || documents.includes(doc)) return;
  documents.push(doc);
  visitRoot(doc);
  for (const frame of doc.querySelectorAll("iframe, frame")) {
    let inner = null;
    try {
      inner = frame.contentDocument;
    } catch (e) {
      inner = null;
    }
    visit(inner);
  }
};
visit(document);

let found = null;
search: for (const root of roots) {
  const base = (root.ownerDocument || root).baseURI;
  for (const anchor of root.querySelectorAll("a[href], area[href]")) {
    let url = null;
    try {
      url = new URL(anchor.getAttribute("href"), base);
    } catch (e) {
      continue;
    }
    if ((url.protocol !== "http:" && url.protocol !== "https:") || !isSiteHost(url.hostname)) continue;
    const rel = anchor.getAttribute("rel") || "";
    if (!found || isNofollow(found.rel)) found = {link: url.href, rel: rel};
    if (!isNofollow(rel)) break search;
  }
}
if (found) return {outcome: "linked", link: found.link, rel: found.rel};

// The site is named where its host (or the site as typed) stands as a name of its own: not inside a
// longer name such as notexample.org or example.org.evil.test.
const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const names = [host, typed].filter((name) => name !== "").map(
    (name) => new RegExp("(^|[^a-z0-9.-])" + escaped(name.toLowerCase()) + "(?![a-z0-9-]|\\.[a-z0-9])"));
// The text as the page shows it: innerText leaves out scripts, styles and what is hidden; the text of
// open shadow roots is read from their elements.
const texts = [];
for (const root of roots) {
  if (root.nodeType === 9) {
    const body = root.body || root.documentElement;
    if (body) texts.push(String(body.innerText || ""));
  } else {
    for (const child of root.children) texts.push(String(child.innerText || ""));
  }
}
for (const text of texts) {
  const lower = text.toLowerCase();
  if (names.some((name) => name.test(lower))) return {outcome: "mentioned", link: "", rel: ""};
}
return {outcome: "loaded", link: "", rel: ""};
