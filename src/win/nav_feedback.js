(function () {
  "use strict";
  if (window.top !== window || window.__lvnav) return;

  // The client writes the home host in place of __HOME_HOST__ before the script is installed.
  var HOSTS = [
    "__HOME_HOST__",
    "chat.__HOME_HOST__",
    "quiz.__HOME_HOST__",
    "portfolio.__HOME_HOST__",
    "club.__HOME_HOST__",
    "ai.__HOME_HOST__"
  ];
  var HOME = HOSTS[0];
  var SELF_HIDE_MS = 15000;

  function normalise(host) {
    host = String(host || "").toLowerCase();
    return host.charAt(host.length - 1) === "." ? host.slice(0, -1) : host;
  }
  function insideSite(host) {
    host = normalise(host);
    return host === HOME || host.slice(-(HOME.length + 1)) === "." + HOME;
  }

  var pageHost = normalise(location.hostname);
  if (!insideSite(location.hostname)) return;

  var busy = false;
  var selfHide = 0;
  var root = null;
  var prefetched = new Set();

  var CSS =
    "#lvnav{position:fixed;inset:0;z-index:2147483647;opacity:0;pointer-events:none;transition:opacity .16s}" +
    "#lvnav.on{opacity:1;pointer-events:auto;cursor:progress}" +
    "#lvnav .dim{position:absolute;inset:0;background:rgba(7,7,7,.42);" +
      "-webkit-backdrop-filter:blur(1.5px);backdrop-filter:blur(1.5px)}" +
    "#lvnav .bar{position:absolute;top:0;right:0;height:3px;width:0;background:#ffc23a;" +
      "box-shadow:0 0 10px rgba(255,194,58,.7);border-bottom-left-radius:3px}" +
    "#lvnav.on .bar{animation:lvnavbar 9s cubic-bezier(.1,.7,.2,1) forwards}" +
    "#lvnav .orb{position:absolute;left:50%;top:50%;width:58px;height:58px;margin:-29px 0 0 -29px;" +
      "border-radius:50%;background:rgba(12,12,12,.72);" +
      "box-shadow:0 10px 30px rgba(0,0,0,.45),inset 0 0 0 1px rgba(255,255,255,.06);" +
      "transform:scale(.85);transition:transform .2s}" +
    "#lvnav.on .orb{transform:scale(1)}" +
    "#lvnav .ring{position:absolute;inset:11px;border-radius:50%;border:2px solid rgba(255,194,58,.18);" +
      "border-top-color:#ffc23a;animation:lvnavspin .8s linear infinite}" +
    "#lvnav .dot{position:absolute;inset:4px;animation:lvnavspin 1.6s linear infinite reverse}" +
    "#lvnav .dot::before{content:\"\";position:absolute;top:0;left:50%;width:6px;height:6px;margin-left:-3px;" +
      "border-radius:50%;background:#ffc23a;box-shadow:0 0 8px #ffc23a}" +
    "@keyframes lvnavspin{to{transform:rotate(360deg)}}" +
    "@keyframes lvnavbar{0%{width:0}10%{width:35%}100%{width:92%}}";

  function headOrRoot() {
    return document.head || document.documentElement;
  }

  function part(className) {
    var el = document.createElement("div");
    el.className = className;
    return el;
  }

  function swallow(event) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  function makeOverlay() {
    var documentElement = document.documentElement;
    if (!documentElement) return false;
    var style = document.createElement("style");
    style.textContent = CSS;
    headOrRoot().appendChild(style);
    root = document.createElement("div");
    root.id = "lvnav";
    root.appendChild(part("dim"));
    root.appendChild(part("bar"));
    var orb = part("orb");
    orb.appendChild(part("ring"));
    orb.appendChild(part("dot"));
    root.appendChild(orb);
    root.addEventListener("click", swallow, true);
    documentElement.appendChild(root);
    return true;
  }

  function hide() {
    busy = false;
    clearTimeout(selfHide);
    selfHide = 0;
    if (root) root.classList.remove("on");
  }

  function show() {
    if (busy) return;
    busy = true;
    if (root || makeOverlay()) {
      root.classList.remove("on");
      void root.offsetWidth;  // restarts the animations
      root.classList.add("on");
    }
    clearTimeout(selfHide);
    selfHide = setTimeout(hide, SELF_HIDE_MS);
  }

  window.__lvnav = {
    show: show,
    hide: hide,
    busy: function () { return busy; }
  };

  // The web address a click or hover on this target would follow, or null.
  function linkAddress(target) {
    var el = target;
    if (el && el.nodeType !== 1) el = el.parentElement;
    if (!el || typeof el.closest !== "function") return null;
    var link = el.closest("a[href],area[href]");
    if (!link || link.hasAttribute("download")) return null;
    var address;
    try {
      address = new URL(link.getAttribute("href"), location.href);
    } catch (error) {
      return null;
    }
    if (address.protocol !== "https:" && address.protocol !== "http:") return null;
    return address;
  }

  function withoutFragment(href) {
    var hash = href.indexOf("#");
    return hash < 0 ? href : href.slice(0, hash);
  }

  document.addEventListener("click", function (event) {
    if (busy) {
      swallow(event);
      return;
    }
    if (event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
    var address = linkAddress(event.target);
    if (!address || !insideSite(address.hostname)) return;
    if (withoutFragment(address.href) === withoutFragment(location.href)) {
      if (address.href.indexOf("#") < 0) swallow(event);
      return;
    }
    setTimeout(function () {
      // A single-page router that handled a link on its own host needs no overlay.
      if (event.defaultPrevented && address.host === location.host) return;
      show();
    }, 0);
  }, true);

  ["pushState", "replaceState"].forEach(function (name) {
    var original = history[name];
    if (typeof original !== "function") return;
    history[name] = function () {
      var result = original.apply(this, arguments);
      hide();
      return result;
    };
  });
  ["popstate", "pageshow", "hashchange"].forEach(function (name) {
    window.addEventListener(name, function () { hide(); });
  });

  function prefetch(event) {
    var address = linkAddress(event.target);
    if (!address || !insideSite(address.hostname) || address.host === location.host) return;
    var key = address.origin + address.pathname;
    if (prefetched.has(key)) return;
    prefetched.add(key);
    var link = document.createElement("link");
    link.rel = "prefetch";
    link.href = key;
    link.setAttribute("as", "document");
    headOrRoot().appendChild(link);
  }
  document.addEventListener("mouseover", prefetch, { capture: true, passive: true });
  document.addEventListener("touchstart", prefetch, { capture: true, passive: true });

  function connectionHints() {
    var parent = headOrRoot();
    if (!parent) return;
    HOSTS.forEach(function (host) {
      if (host === pageHost) return;
      var preconnect = document.createElement("link");
      preconnect.rel = "preconnect";
      preconnect.href = "https://" + host;
      preconnect.crossOrigin = "use-credentials";
      parent.appendChild(preconnect);
      var dnsPrefetch = document.createElement("link");
      dnsPrefetch.rel = "dns-prefetch";
      dnsPrefetch.href = "https://" + host;
      parent.appendChild(dnsPrefetch);
    });
  }
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", connectionHints);
  } else {
    connectionHints();
  }
})();
