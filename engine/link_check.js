// The check that a loaded page links to the site, run by the browser bridge once the page has
// completed, and the watch that runs it again while the page is shown. It is the body of a function
// called with the arguments `site` (the site as the user typed it: a host, perhaps followed by a
// path), `request` (a number the watch's messages carry), `robotsHeader` (the page's X-Robots-Tag
// header, or "") and `frame` (true when it runs in a frame of the page, see the watch below; not given
// for the page itself), in a script world of the program's own: the page's scripts share the document
// with it but none of their globals or prototypes, so they can neither see it nor change what it
// finds. It only reads the document: it never clicks, submits or scrolls.
//
// Looks at the page, at every frame of it that belongs to the same origin (another origin's frame
// cannot be read from here: the bridge runs this script in every frame as well) and at the open
// shadow roots in them, and answers an object of five texts, {outcome, reason, link, rel, title}:
//   outcome "linked", with the href (made absolute) and the rel attribute of an <a href> (an SVG <a>
//       with an xlink:href too, or an image map's <area href>) whose host is the site's host or a
//       subdomain of it; a followed link is preferred to one that passes no credit (rel nofollow, ugc
//       or sponsored), and of those the first in the document is taken; on a page whose robots meta
//       tag says nofollow, rel holds "nofollow" after the link's own words;
//   outcome "mentioned" when no such link exists but the text names the site's host (or a subdomain)
//       as a name of its own;
//   outcome "loaded" otherwise, and for a page that is itself on the site's host or a subdomain (the
//       service forwarded the browser to the site), whose links are the site's own;
//   reason: what the row is to say of the page besides ("forwarded to the site", "page is noindex
//       (robots meta tag)", "page is nofollow (robots meta tag)", and "link seen after N s, gone when
//       the page was left" when an earlier look at this document for the same request found a link
//       that this one does not, N the whole seconds from the first look to that one), notes joined
//       by "; ";
//   title: the page's title, as the document has it.
// Lone surrogates and NUL characters in these texts are U+FFFD, so they reach the program whole.

// The page's markup can shadow what a script reads from a document or an element: an element with a
// name (<img name="baseURI">, <form name="querySelectorAll">) is a property of the document in every
// script world. So everything is read through the accessors and methods of the prototypes of this
// world, taken here before anything of the page is touched.
const getter = (prototype, name) => Object.getOwnPropertyDescriptor(prototype, name).get;
const read = {
  nodeType: getter(Node.prototype, "nodeType"),
  ownerDocument: getter(Node.prototype, "ownerDocument"),
  baseURI: getter(Node.prototype, "baseURI"),
  url: getter(Document.prototype, "URL"),
  body: getter(Document.prototype, "body"),
  documentElement: getter(Document.prototype, "documentElement"),
  title: getter(Document.prototype, "title"),
  shadowRoot: getter(Element.prototype, "shadowRoot"),
  children: getter(DocumentFragment.prototype, "children"),
  innerText: getter(HTMLElement.prototype, "innerText"),
  iframeDocument: getter(HTMLIFrameElement.prototype, "contentDocument"),
  frameDocument: getter(HTMLFrameElement.prototype, "contentDocument"),
  localName: getter(Element.prototype, "localName"),
  defaultView: getter(Document.prototype, "defaultView"),
  namespaceURI: getter(Element.prototype, "namespaceURI"),
  isConnected: getter(Node.prototype, "isConnected"),
};
const method = {
  documentQuery: Document.prototype.querySelectorAll,
  fragmentQuery: DocumentFragment.prototype.querySelectorAll,
  elementQuery: Element.prototype.querySelectorAll,
  matches: Element.prototype.matches,
  getAttribute: Element.prototype.getAttribute,
  getAttributeNS: Element.prototype.getAttributeNS,
};
const call = (f, target, ...args) => Reflect.apply(f, target, args);
const query = (root, selector) =>
    call(call(read.nodeType, root) === 9 ? method.documentQuery : method.fragmentQuery, root, selector);
const attribute = (element, name) => call(method.getAttribute, element, name);
// Where a link goes: its href, or, for an SVG <a> without one, its xlink:href, as the engine follows.
const hrefOf = (anchor) => {
  const href = attribute(anchor, "href");
  if (href !== null || call(read.namespaceURI, anchor) !== "http://www.w3.org/2000/svg") return href;
  return call(method.getAttributeNS, anchor, "http://www.w3.org/1999/xlink", "href");
};
const clean = (text) =>
    String(text).replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]|\0/g, "\uFFFD");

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
// The site's address a link goes to (absolute, from the document's base), or null when it goes
// elsewhere or nowhere.
const linkSelector = "a[href], area[href], a[*|href]";
const siteUrlOf = (anchor, base) => {
  const href = hrefOf(anchor);
  if (href === null) return null;
  let url = null;
  try {
    url = new URL(href, base);
  } catch (e) {
    return null;
  }
  if ((url.protocol !== "http:" && url.protocol !== "https:") || !isSiteHost(url.hostname)) return null;
  return url;
};
const isNofollow = (rel) => /(^|\s)nofollow(\s|$)/i.test(rel);
// A link that passes no credit: nofollow, or the kinds of it for user content and paid links.
const passesNoCredit = (rel) => /(^|\s)(nofollow|ugc|sponsored)(\s|$)/i.test(rel);

// What the robots meta tags of a document say, for every crawler or for one by its own name
// (googlebot, bingbot, slurp, ...): noindex, nofollow, or "none" for both.
const crawlerName = /^(robots|[a-z-]*bot(-[a-z]+)?|slurp|yandex|baiduspider)$/i;
const robotsOf = (doc) => {
  const said = {noindex: false, nofollow: false};
  for (const meta of query(doc, "meta[name][content]")) {
    if (!crawlerName.test(attribute(meta, "name").trim())) continue;
    for (const word of attribute(meta, "content").toLowerCase().split(/[\s,]+/)) {
      if (word === "noindex" || word === "none") said.noindex = true;
      if (word === "nofollow" || word === "none") said.nofollow = true;
    }
  }
  return said;
};

// What the X-Robots-Tag header says: directives separated by commas, each perhaps after a crawler's
// name and a colon ("googlebot: nofollow").
const headerSays = (text) => {
  const said = {noindex: false, nofollow: false};
  for (const part of String(typeof text === "string" ? text : "").toLowerCase().split(",")) {
    let word = part.trim();
    const colon = word.indexOf(":");
    if (colon > 0 && crawlerName.test(word.slice(0, colon).trim())) word = word.slice(colon + 1).trim();
    if (word === "noindex" || word === "none") said.noindex = true;
    if (word === "nofollow" || word === "none") said.nofollow = true;
  }
  return said;
};
const header = headerSays(robotsHeader);

// The X-Robots-Tag header of a frame of the page's origin, read here with the page: the frame's
// document asked for it as it started, and the answer waits in this world's globals of the frame
// (see the bridge's frame scripts); "" when there is none.
const frameHeaderOf = (doc) => {
  try {
    const view = call(read.defaultView, doc);
    const kept = view ? Object.getOwnPropertyDescriptor(view, "tavHeader") : undefined;
    return kept && typeof kept.value === "string" ? kept.value : "";
  } catch (e) {
    return "";
  }
};

const answer = (outcome, notes, link, rel) => ({
  outcome: outcome,
  reason: clean(notes.join("; ")),
  link: clean(link),
  rel: clean(rel),
  title: clean(call(read.title, document)),
});

// The looks at this document for this request, in this world's globals (the page cannot reach them):
// when the first began, when one first found a link, and the last answer the program was given (by
// any run of this script: the check while the page loads, at its load, and the watch).
const seen = (() => {
  const kept = globalThis.tavSeen;
  if (kept && kept.request === request) return kept;
  globalThis.tavSeen = {request: request, began: Date.now(), linkAt: null, last: null};
  return globalThis.tavSeen;
})();

// The whole check, run once the page has completed and again while it is shown (see the watch below).
const check = () => {
  const found = look();
  if (found.outcome === "linked") {
    if (seen.linkAt === null) seen.linkAt = Date.now();
  } else if (seen.linkAt !== null && !found.reason.includes("forwarded to the site")) {
    const after = Math.max(0, Math.floor((seen.linkAt - seen.began) / 1000));
    const gone = "link seen after " + after + " s, gone when the page was left";
    found.reason = found.reason === "" ? gone : gone + "; " + found.reason;
  }
  return found;
};

// The page itself is of the site: the service forwarded the browser to it.
const onSite = () => !inFrame && isSiteHost(new URL(call(read.url, document)).hostname);

// One look at the document as it stands.
const look = () => {
  // A service that forwards the browser to the site shows the site's own page, not a link to it.
  if (onSite()) {
    return answer("loaded", ["forwarded to the site"], "", "");
  }

  // The documents, and the open shadow roots inside them, that may hold links.
  const documents = [];
  const roots = [];
  const visitRoot = (root) => {
    roots.push(root);
    for (const element of query(root, "*")) {
      const shadow = call(read.shadowRoot, element);
      if (shadow) visitRoot(shadow);
    }
  };
  const visit = (doc) => {
    if (!doc || documents.includes(doc)) return;
    documents.push(doc);
    visitRoot(doc);
    for (const frame of query(doc, "iframe, frame")) {
      let inner = null;
      try {
        inner = call(call(read.localName, frame) === "iframe" ? read.iframeDocument : read.frameDocument, frame);
      } catch (e) {
        inner = null;
      }
      visit(inner);
    }
  };
  visit(document);
  watchedRoots = roots;

  const notes = [];
  if (robotsOf(document).noindex) notes.push("page is noindex (robots meta tag)");
  if (header.noindex) notes.push("page is noindex (X-Robots-Tag)");
  const pageNofollow = new Map(documents.map((doc) => [doc, robotsOf(doc).nofollow]));
  const headerNofollow = new Map(documents.map((doc) =>
      [doc, (doc === document ? header : headerSays(frameHeaderOf(doc))).nofollow]));

  let found = null;
  search: for (const root of roots) {
    const doc = call(read.nodeType, root) === 9 ? root : call(read.ownerDocument, root);
    const base = call(read.baseURI, doc);
    for (const anchor of query(root, linkSelector)) {
      const url = siteUrlOf(anchor, base);
      if (url === null) continue;
      const rel = attribute(anchor, "rel") || "";
      const byMeta = pageNofollow.get(doc) === true;
      const byHeader = headerNofollow.get(doc) === true;
      const byPage = byMeta || byHeader;
      const nofollow = byPage || passesNoCredit(rel);
      if (!found || found.nofollow) {
        found = {link: url.href, rel: rel, nofollow: nofollow, byMeta: byMeta, byHeader: byHeader};
      }
      if (!nofollow) break search;
    }
  }
  if (found) {
    let rel = found.rel;
    if ((found.byMeta || found.byHeader) && !isNofollow(rel)) {
      rel = rel.trim() === "" ? "nofollow" : rel + " nofollow";
    }
    if (found.byMeta) notes.push("page is nofollow (robots meta tag)");
    if (found.byHeader) notes.push("page is nofollow (X-Robots-Tag)");
    return answer("linked", notes, found.link, rel);
  }

  // The site is named where its host, or a subdomain of it, stands in the text as a name of its own: a
  // run of letters, digits, dots and hyphens (in any script, so that an international name is read in
  // its Unicode spelling as well as in its xn-- one), without the dots and hyphens around it. So
  // www.example.org names it, and notexample.org, éexample.org or example.org.evil.test do not.
  const namesTheSite = (text) => {
    for (const [word] of text.matchAll(/[\p{L}\p{N}\p{M}.-]+/gu)) {
      const name = word.replace(/^[.-]+|[.-]+$/g, "");
      if (!name.includes(".")) continue;
      try {
        if (isSiteHost(new URL("http://" + name).hostname)) return true;
      } catch (e) {
        continue;
      }
    }
    return false;
  };
  // The text as the page shows it: innerText leaves out scripts, styles and what is hidden; the text of
  // open shadow roots is read from their elements (only HTML elements have an innerText).
  const textOf = (element) => {
    try {
      return String(call(read.innerText, element) || "");
    } catch (e) {
      return "";
    }
  };
  for (const root of roots) {
    const elements = [];
    if (call(read.nodeType, root) === 9) {
      elements.push(call(read.body, root) || call(read.documentElement, root));
    } else {
      elements.push(...call(read.children, root));
    }
    for (const element of elements) {
      if (element && namesTheSite(textOf(element))) return answer("mentioned", notes, "", "");
    }
  }
  return answer("loaded", notes, "", "");
};

// The watch: what the row says is the page as it stands when it is left, so a link that comes later (a
// script's result, an href set after load), a link taken away or rewritten, a robots meta tag or a rel
// set by script and a title set late all count as long as the page is shown. After the first answer,
// every change of the document (or of a frame or shadow root read above) runs the check again, at
// most twice a second (at once after a quiet half second), as does a look every two seconds, and an
// answer that differs from the last one posted (or returned) is posted to the program's message
// handler of this world, with the request it belongs to. A worse answer than the last (a link gone)
// is posted only when a look a pause later finds it too, so that a page that redraws itself, and is
// without its link for a moment, is not taken for a page without it.
// Run in a frame (the bridge's script for every frame but the main one), the check posts its first
// answer too, as the frame's document may be read before the page has completed, and every answer
// names the frame's address; a frame of the site itself tells nothing, as its links are the site's.
// A name of the page's (<iframe name="frame">) is no boolean.
const inFrame = typeof frame === "boolean" && frame;
const rank = (found) =>
    found.outcome === "linked" ? (passesNoCredit(found.rel) ? 2 : 3) : found.outcome === "mentioned" ? 1 : 0;
const keyOf = (found) => [found.outcome, found.link, found.rel, found.reason, found.title].join("\u0000");
let watchedRoots = [];
const firstBegan = Date.now();
const first = check();
const firstTook = Date.now() - firstBegan;
seen.last = first;
let handler = null;
try {
  handler = window.webkit.messageHandlers.tavFinding;
} catch (e) {
  handler = null;
}
const post = (found) => {
  found.request = request;
  if (inFrame) found.frame = clean(call(read.url, document));
  handler.postMessage(found);
};
// Whatever the site's own page shows is the site's: a frame tells nothing when it, or any frame it is
// shown in, is of the site's host (a frame of another host in the site's page, an srcdoc or
// about:blank frame, whose origin is its parent's, in a service's preview of the site). The origins
// of the frames around are read through the location's own accessor, as everything else here.
const hostOfOrigin = (origin) => {
  try {
    return new URL(String(origin)).hostname;
  } catch (e) {
    return "";
  }
};
const shownInTheSite = () => {
  if (isSiteHost(hostOfOrigin(call(read.url, document)))) return true;
  const own = Object.getOwnPropertyDescriptor(globalThis, "origin");
  if (own && own.get && isSiteHost(hostOfOrigin(call(own.get, globalThis)))) return true;
  const where = Object.getOwnPropertyDescriptor(globalThis, "location");
  const place = where && where.get ? call(where.get, globalThis) : null;
  const ancestors = place && (Object.getOwnPropertyDescriptor(Location.prototype, "ancestorOrigins") ||
                              Object.getOwnPropertyDescriptor(place, "ancestorOrigins"));
  if (!ancestors || !ancestors.get) return false;
  const list = call(ancestors.get, place);
  const count = call(getter(DOMStringList.prototype, "length"), list);
  for (let i = 0; i < count; i++) {
    if (isSiteHost(hostOfOrigin(call(DOMStringList.prototype.item, list, i)))) return true;
  }
  return false;
};
if (inFrame) {
  try {
    if (shownInTheSite()) handler = null;
  } catch (e) {
    handler = null;
  }
}
if (inFrame && handler && typeof request === "number" && rank(first) > 0) post(first);
// One watch a document: a check that runs again (early, while the page loads, and at its load) adds
// none of its own. This world's globals are its own, so the page cannot set the mark.
if (handler && typeof request === "number" && globalThis.tavWatching !== request) {
  globalThis.tavWatching = request;
  let confirming = false;
  let scheduled = false;
  // A change half a second after the last check ended is looked at at once, so that a link a script
  // adds just before the page is left counts; changes closer together wait for the end of the half
  // second. A check that takes long (a page of many megabytes that keeps changing) makes the pause
  // after it nine times as long, so that the checks take a tenth of the page's time at most.
  let lastEnd = Date.now();
  let took = firstTook;
  const pause = () => Math.max(500, 9 * took);
  const options = {subtree: true, childList: true, attributes: true, characterData: true};
  // Between two looks the observer notes each link to the site that the page puts in, or points at
  // the site, as it comes: a link that a page takes out and puts back faster than the looks come is
  // not gone while it keeps coming back, and one that comes while the row has none is looked at at
  // once (once a pause at most), while it stands.
  let linkCame = false;
  let lastComing = 0;
  const isSiteLink = (node) => {
    if (call(read.nodeType, node) !== 1 || !call(read.isConnected, node)) return false;
    const base = call(read.baseURI, node);
    if (call(method.matches, node, linkSelector) && siteUrlOf(node, base) !== null) return true;
    for (const anchor of call(method.elementQuery, node, linkSelector)) {
      if (siteUrlOf(anchor, base) !== null) return true;
    }
    return false;
  };
  const bringsLink = (records) => {
    for (const record of records) {
      if (record.type === "attributes" ? isSiteLink(record.target) : [...record.addedNodes].some(isSiteLink)) {
        return true;
      }
    }
    return false;
  };
  const recheck = () => {
    scheduled = false;
    const cameBefore = linkCame;
    linkCame = false;
    const began = Date.now();
    let found = null;
    try {
      found = check();
    } catch (e) {
      return;
    } finally {
      lastEnd = Date.now();
      took = lastEnd - began;
    }
    for (const root of watchedRoots) observer.observe(root, options);
    if (keyOf(found) === keyOf(seen.last)) {
      confirming = false;
      return;
    }
    if (rank(found) < rank(seen.last) && (!confirming || cameBefore)) {
      confirming = true;
      scheduled = true;
      setTimeout(recheck, pause());
      return;
    }
    confirming = false;
    seen.last = found;
    post(found);
  };
  const observer = new MutationObserver((records) => {
    let coming = false;
    try {
      coming = !onSite() && bringsLink(records);
    } catch (e) {
      coming = false;
    }
    if (coming) {
      linkCame = true;
      if (rank(seen.last) < 2 && Date.now() - lastComing >= pause()) {
        lastComing = Date.now();
        recheck();
        return;
      }
    }
    if (scheduled) return;
    scheduled = true;
    const wait = lastEnd + pause() - Date.now();
    if (wait <= 0 || wait > pause()) {
      recheck();
    } else {
      setTimeout(recheck, wait);
    }
  });
  // A shadow root attached to an element that was there already is no change the observer sees, nor
  // is what goes into it; a look every two seconds (or twenty times as long as a check takes) finds it.
  const look = () => {
    setTimeout(() => {
      if (!scheduled) {
        scheduled = true;
        recheck();
      }
      look();
    }, Math.max(2000, 20 * took));
  };
  look();
  for (const root of watchedRoots) observer.observe(root, options);
}
return first;
