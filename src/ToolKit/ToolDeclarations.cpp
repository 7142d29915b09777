/*
 * Supplies the declarations of a set of tools: for each a name, a description, a safety class, a
 * JSON Schema for its arguments and a flag. Each accessor returns a function-local constant by
 * reference, and all() gathers copies of them in a list. Nothing here runs a tool. The texts
 * mention other tools by name, as web_fetch does with web_search and browser, so renaming a tool
 * means searching the other texts too. The accessors depend on no order of calls.
 */
#include "ToolKit/ToolDeclarations.h"

// The texts below are raw literals: every quote, backslash and line feed inside
// them is part of what the model reads. Each declaration is made once, on first
// use, and lives as long as the program.

namespace pellox::ToolDeclarations {

using namespace Qt::StringLiterals;

// The fields go by position: name, description, safety class, schema, flag. The three texts are
// all QString expressions, so swapping two of them would still compile and show up only in what
// the model is told.
const ToolDeclaration &analyzeImage()
{
    // fromUtf8 is needed because the text goes beyond ASCII: read as Latin-1, the dash after
    // "yourself" would become three characters. `question` alone is required, since a call with
    // neither `path` nor `paths` means the images attached to the request. The limit of 4 files is
    // given in words, not as maxItems, so a longer list still fits the schema.
    static const ToolDeclaration declaration{
        u"analyze_image"_s,
        QString::fromUtf8(R"decl(Your EYES: a vision model examines image(s) and returns a detailed text analysis. You cannot read image bytes yourself — use this for any screenshot, chart, photo, diagram, or image file you need to understand. Pass workspace image path(s) (`path` or `paths`), or OMIT them to examine the image(s) attached to the current user request. Always pose specific question(s) naming exactly the details you need (several questions in one call is best); the reply answers them and adds a full description with all visible text transcribed verbatim.)decl"),
        SafetyClass::auto_,
        QString::fromUtf8(R"decl({"type":"object","properties":{"question":{"type":"string","description":"The specific question(s) to answer about the image(s). Be precise; several questions in one call are encouraged."},"path":{"type":"string","description":"Path to an image file (png/jpeg/gif/webp) in the workspace."},"paths":{"type":"array","items":{"type":"string"},"description":"Paths to up to 4 image files, e.g. to compare them."}},"required":["question"]})decl"),
        false,
    };
    // Each call yields the same object, valid until statics are destroyed at program exit, so a
    // caller may hold the reference without copying.
    return declaration;
}

// Two call forms share one schema: a `questions` array, or top-level fields for a single question.
// The top level therefore has no `required` list, as demanding `question` would reject the array
// form and demanding `questions` the short one. An empty object fits the schema as a result.
const ToolDeclaration &askUser()
{
    // The fields of a question are written out twice, inside `items` and at the top level, so a
    // new kind or field belongs in both places and in the description. That select needs `options`
    // is told in words; {"question":"Which?","kind":"select"} fits the schema. The line breaks lie
    // between JSON tokens, where they are harmless; one inside a quoted string would make the JSON
    // invalid.
    static const ToolDeclaration declaration{
        u"ask_user"_s,
        QString::fromUtf8(R"decl(Ask the user one or more clarifying questions when the request is genuinely ambiguous or a decision is truly theirs to make and you can't resolve it from the workspace or sensible defaults. To ask several at once, pass a `questions` array — they're shown together and answered in one pass before the turn continues (prefer this over many separate calls). For a single question you may instead pass the top-level `question`/`kind`/`options` fields. Each question chooses a `kind`: "text" for a free-form answer, "select" to pick one of `options`, "multiselect" to pick any number of `options`; set allow_custom=true to also let them type their own answer. If a question enumerates specific choices, you MUST pass them in `options` (kind "select"/"multiselect") so the user can click one — never number or list the choices inline in the question text. Reserve "text" for genuinely open-ended answers. Use sparingly — prefer exploring the workspace and reasonable defaults, and don't ask about things you can discover yourself. Returns the user's answer(s); the turn then continues. Anything the user skips, proceed with your best judgment.)decl"),
        SafetyClass::auto_,
        QString::fromUtf8(R"decl({"type":"object","properties":{
  "questions":{"type":"array","description":"Ask several questions at once (preferred for 2+); each is answered together in one pass","items":{"type":"object","properties":{
    "question":{"type":"string","description":"The question to ask the user"},
    "kind":{"type":"string","enum":["text","select","multiselect"],"description":"text=free-form answer; select=pick one option; multiselect=pick any of the options"},
    "options":{"type":"array","items":{"type":"string"},"description":"Choices for select/multiselect (omit for text)"},
    "allow_custom":{"type":"boolean","description":"Also allow a typed 'Other' answer alongside the options"},
    "placeholder":{"type":"string","description":"Hint text for a free-form (text) answer"}
  },"required":["question"]}},
  "question":{"type":"string","description":"A single question (shortcut for one-element questions[])"},
  "kind":{"type":"string","enum":["text","select","multiselect"],"description":"text=free-form answer; select=pick one option; multiselect=pick any of the options"},
  "options":{"type":"array","items":{"type":"string"},"description":"Choices for select/multiselect (omit for text)"},
  "allow_custom":{"type":"boolean","description":"Also allow a typed 'Other' answer alongside the options"},
  "placeholder":{"type":"string","description":"Hint text for a free-form (text) answer"}
}})decl"),
        false,
    };
    return declaration;
}

// One tool with seventeen actions, covering what web_fetch, web_search, browser and
// browser_session divide among them. For example, action=html here matches web_fetch with
// mode=html, and action=save_session matches browser_session with action=save. A change to a
// shared action concerns both declarations.
const ToolDeclaration &browse()
{
    // The parameters are flat and optional, and their descriptions say which actions use them, so
    // {"action":"click"} fits the schema without `selector` or `text`. `path` changes its role
    // with the action: a file to load for open, the file to write for download. The delimiter
    // `decl` lets the text hold a closing parenthesis followed by a quote, as after
    // "server-suggested filename"; without a delimiter the literal would end there.
    static const ToolDeclaration declaration{
        u"browse"_s,
        QString::fromUtf8(R"decl(Drive a browser. action=open loads a page (web `url`, or local `path` in the workspace) → title + a short text snippet + console errors; action=fetch loads a page and returns its FULL readable article text (use this to read docs/articles instead of guessing or curl'ing — curl can't render JS pages); action=html returns the FULLY RENDERED DOM (the real post-JavaScript HTML, via the browser/CDP) — use this to WRITE A SCRAPER when `requests` is blocked by bot-detection; pass a `selector` to scope to a region, or `save`=<workspace path> to write the COMPLETE page HTML to a file you then parse offline with BeautifulSoup/lxml in run_code (no network, no bot-block). action=evaluate runs a JavaScript expression (`script`) in the page and returns its JSON value — for precise extraction/interaction beyond click/scroll (e.g. map result cards to {title,price,url}); wrap multi-statement logic in an IIFE and return JSON-serializable values, not DOM nodes (it runs in the page, no host/filesystem access). action=search runs a web `query`; action=diagnose reports load timing + network. action=screenshot captures a PNG you can actually SEE (the system routes it to a vision model) — pass a `url`/`path` to load-and-capture, or omit it to shoot the current page; `fullPage`=true for the whole page, `selector` for one element (great for verifying you're on the right page / what a scrape target looks like). action=click (CSS `selector` or visible `text`), action=scroll (`to`=top|bottom, `dy` pixels, or a `selector` to reveal), and action=type (`text` into a `selector`, `submit`=true presses Enter, `clear`=true empties first) drive the CURRENT page — use them in the visible/shared browser, where the page persists across calls. Headless web search is usually blocked by bot-detection — call action=open_browser to ask the user to open a VISIBLE, persistent, SHARED browser window (Chromium; logins persist, you can watch and collaborate); pass your `query` to open_browser and it re-runs the search in that window for you (Google, gets past the block). To just bring up the shared browser, open `about:blank`. action=close_browser closes that window — do this when it was only YOUR research scratchpad, but LEAVE IT OPEN when it's showing something the user wants (a video, a page to read/interact with). Tip: don't guess bare /dp/<ASIN> URLs (they often 404) — action=search the product name, then open the canonical result URL. SAVED SESSIONS (logins): after the user logs into sites (visible window, or via click/type), action=save_session `name` snapshots the login state (cookies + site data) so FUTURE agent runs can reuse it without re-logging-in; action=load_session `name` activates a saved session for this run (works headless — no window needed); action=load_session with NO name starts a FRESH session (no logins); action=list_sessions shows what's saved; action=delete_session removes one. If a page wants a login the user did before, list_sessions and load the matching one.)decl"),
        SafetyClass::gated,
        QString::fromUtf8(R"decl({"type":"object","properties":{
  "action":{"type":"string","enum":["open","fetch","html","evaluate","search","diagnose","screenshot","click","scroll","type","download","open_browser","close_browser","save_session","load_session","list_sessions","delete_session"]},
  "name":{"type":"string","description":"saved-session name for save_session/load_session/delete_session (e.g. \"github\"); omit on load_session to start a FRESH session"},
  "url":{"type":"string","description":"http(s) URL for open/fetch/html/evaluate/diagnose/screenshot, or about:blank to open the shared browser"},
  "path":{"type":"string","description":"local file in the workspace for open/fetch/html/diagnose/screenshot; for download — workspace path to write the downloaded file (default: the server-suggested filename)"},
  "query":{"type":"string","description":"search query for action=search; also pass it to action=open_browser to auto-run the search in the visible window"},
  "script":{"type":"string","description":"for action=evaluate: a JavaScript expression run in the page; its (JSON-serializable) value is returned. Use an IIFE for multi-statement logic"},
  "save":{"type":"string","description":"for action=html: workspace path to write the COMPLETE rendered HTML to (for offline parsing); omit to get the de-noised HTML inline"},
  "selector":{"type":"string","description":"CSS selector for html/click/scroll/type/screenshot (the element to act on / scope to)"},
  "text":{"type":"string","description":"for action=type, the text to enter; for action=click, the visible link/button text to click (alternative to selector)"},
  "to":{"type":"string","enum":["top","bottom"],"description":"for action=scroll: jump to the top or bottom of the page"},
  "dy":{"type":"integer","description":"for action=scroll: scroll down this many pixels (negative = up); default 600"},
  "fullPage":{"type":"boolean","description":"for action=screenshot: capture the entire scrollable page instead of just the viewport"},
  "submit":{"type":"boolean","description":"for action=type: press Enter after typing (submit the form)"},
  "clear":{"type":"boolean","description":"for action=type: clear the field before typing"}
},"required":["action"]})decl"),
        false,
    };
    return declaration;
}

// `target` takes a URL or a workspace path in one field, where browse has `url` and `path`, so the
// kind has to be told from the value: docs/index.html against one that starts with http.
const ToolDeclaration &webFetch()
{
    // text is the stated default, so {"target":"docs/index.html"} asks for the readable text.
    // `selector` and `save` are meant for mode=html, but the schema does not tie them to it and
    // accepts them beside mode=text.
    static const ToolDeclaration declaration{
        u"web_fetch"_s,
        QString::fromUtf8(R"decl(Read a web page or a local file in a headless browser (renders JavaScript — use this instead of curl/requests to READ docs, articles, or any URL) and return its FULL readable text. `target` is an http(s) URL or a workspace file path. mode="html" returns the fully rendered post-JavaScript DOM instead — use it to WRITE A SCRAPER when `requests` is bot-blocked: scope with `selector`, or `save`=<workspace path> to write the COMPLETE HTML to a file you parse offline with BeautifulSoup/lxml in run_code (no network, no bot-block). To search the web use web_search; to interact with a live page (click/type/screenshot) use browser.)decl"),
        SafetyClass::gated,
        QString::fromUtf8(R"decl({"type":"object","properties":{
  "target":{"type":"string","description":"what to read — an http(s) URL or a workspace file path"},
  "mode":{"type":"string","enum":["text","html"],"description":"text (default) = full readable article text; html = the fully rendered DOM"},
  "selector":{"type":"string","description":"for mode=html: CSS selector to scope the returned HTML to"},
  "save":{"type":"string","description":"for mode=html: workspace path to write the complete rendered HTML to (for offline parsing)"}
},"required":["target"]})decl"),
        false,
    };
    return declaration;
}

// The description carries the fallback for a blocked search: the same query goes to browser with
// action=open_browser, whose schema has a `query` field for it. Removing that action or field from
// browser() would leave this advice pointing nowhere.
const ToolDeclaration &webSearch()
{
    // `query` is the one property and is required, so {} does not fit; an empty string does, as no
    // minLength is set.
    static const ToolDeclaration declaration{
        u"web_search"_s,
        QString::fromUtf8(R"decl(Search the web for `query` — returns result titles, URLs, and snippets. Use it to FIND or LOOK UP products, companies, tools, prices, docs, or any current/online information (then web_fetch a result URL to read it). Headless search is often bot-blocked: if results come back blocked or empty, call `browser` action=open_browser with this query — the user approves a visible window and the search re-runs there via Google.)decl"),
        SafetyClass::gated,
        QString::fromUtf8(R"decl({"type":"object","properties":{
  "query":{"type":"string","description":"the web search query"}
},"required":["query"]})decl"),
        false,
    };
    return declaration;
}

// Holds the interactive part of browse in ten actions and leaves reading to web_fetch, searching
// to web_search and saved logins to browser_session.
const ToolDeclaration &browser()
{
    // click, scroll, type, evaluate and download act on the current page, so the order of calls
    // matters: {"action":"open","target":"form.html"} comes before
    // {"action":"type","selector":"#q","text":"hat","submit":true}. The schema requires `action`
    // alone; that open and diagnose also need `target` is said in that property's description. A
    // negative `dy` scrolls up.
    static const ToolDeclaration declaration{
        u"browser"_s,
        QString::fromUtf8(R"decl(Drive a live browser page (web_fetch/web_search READ; this tool INTERACTS). action=open loads `target` (URL or workspace path) → title + text snippet + console; action=screenshot captures a PNG you can actually SEE (routed to a vision model) — `fullPage`=true for the whole page, `selector` for one element, optional `target` to load first, omit to shoot the current page; action=click (CSS `selector` or visible `text`); action=scroll (`to`=top|bottom, `dy` pixels, or a `selector` to reveal); action=type (`text` into `selector`, `submit`=true presses Enter, `clear`=true empties first); action=evaluate runs a JavaScript expression (`script`) in the page and returns its JSON value — wrap multi-statement logic in an IIFE, return JSON-serializable values; action=diagnose reports `target`'s load timing + network; action=download pops a queued download (captured after clicking a download link) — saves the file to the workspace at an optional `path` (default: the server-suggested filename). click/scroll/type/evaluate/download act on the CURRENT page — best in the visible/shared window, where the page persists across calls. action=open_browser asks the user to open that VISIBLE, persistent window (Chromium — watch, collaborate, log into sites; logins persist; pass your blocked `query` and the search re-runs there via Google, getting past bot-detection). action=close_browser closes it. To just bring up the shared window, call open_browser. After the user logs in somewhere, save the logins for future runs with browser_session.)decl"),
        SafetyClass::gated,
        QString::fromUtf8(R"decl({"type":"object","properties":{
  "action":{"type":"string","enum":["open","screenshot","click","scroll","type","evaluate","diagnose","download","open_browser","close_browser"]},
  "target":{"type":"string","description":"http(s) URL or workspace file path — required for open/diagnose; optional for screenshot/evaluate/download (loads it first; download: workspace path, defaults to server-suggested filename)"},
  "selector":{"type":"string","description":"CSS selector for click/scroll/type/screenshot (the element to act on / scope to)"},
  "text":{"type":"string","description":"for action=type, the text to enter; for action=click, the visible link/button text (alternative to selector)"},
  "to":{"type":"string","enum":["top","bottom"],"description":"for action=scroll: jump to the top or bottom of the page"},
  "dy":{"type":"integer","description":"for action=scroll: scroll down this many pixels (negative = up); default 600"},
  "fullPage":{"type":"boolean","description":"for action=screenshot: capture the entire scrollable page instead of just the viewport"},
  "script":{"type":"string","description":"for action=evaluate: a JavaScript expression run in the page; use an IIFE for multi-statement logic"},
  "submit":{"type":"boolean","description":"for action=type: press Enter after typing (submit the form)"},
  "clear":{"type":"boolean","description":"for action=type: clear the field before typing"},
  "query":{"type":"string","description":"for action=open_browser: the search to re-run in the visible window once it opens"}
},"required":["action"]})decl"),
        false,
    };
    return declaration;
}

// The actions list, save, load and delete match browse's list_sessions, save_session, load_session
// and delete_session. The login that comes before a save happens through browser's open_browser.
const ToolDeclaration &browserSession()
{
    // `name` is not required because leaving it out has a meaning: {"action":"load"} starts a
    // fresh session, {"action":"load","name":"github"} activates a saved one. The backslashes
    // around github belong to the JSON: the raw literal passes them on and a JSON parser turns
    // each pair into a plain quote. Without them the JSON string would end early.
    static const ToolDeclaration declaration{
        u"browser_session"_s,
        QString::fromUtf8(R"decl(Manage SAVED browser login sessions (cookies + site data) so future agent runs reuse logins without re-logging-in. action=list shows what's saved (local metadata, safe). action=save `name` snapshots the current browser's login state — do this after the user logs into sites in the visible window (browser action=open_browser). action=load `name` activates a saved session for this run (works fully headless — no window needed); action=load with NO name starts a FRESH session (no saved logins). action=delete `name` removes one. If a page wants a login the user did before, list and load the matching session.)decl"),
        SafetyClass::gated,
        QString::fromUtf8(R"decl({"type":"object","properties":{
  "action":{"type":"string","enum":["list","save","load","delete"]},
  "name":{"type":"string","description":"saved-session name for save/load/delete (e.g. \"github\"); omit on load to start a FRESH session"}
},"required":["action"]})decl"),
        false,
    };
    return declaration;
}

// Sixteen actions share one flat set of properties. Some names mean something else than in the
// other tools: `path` is a menu path such as "File > Save" here, not a file.
const ToolDeclaration &computer()
{
    // This is the one schema here with additionalProperties set to false. A misspelt key such as
    // `elemnt` fails a schema check, where the other schemas would accept it, and a new parameter
    // must be listed under `properties` before a call may carry it. `x` and `y` are of type
    // number, so 10.5 fits. Which fields go with an action is told per property, for example
    // `combo` for key_combo.
    static const ToolDeclaration declaration{
        u"computer"_s,
        QString::fromUtf8(R"decl(Control the user's desktop: open ANY desktop app and drive it — play/queue music (Music, Spotify), click buttons, press shortcuts, type into windows, read the screen. When the user asks to play, open, click, or type something on their desktop, you CAN — use this tool (load the `computer-use` skill first); NEVER claim you lack access to their apps, media players, or audio. action=shortcuts_list enumerates the user's Shortcuts (their own automations — prefer these); action=run_shortcut runs one by `name` with optional text `input`, returning its output; action=screenshot captures the screen as an image you can SEE (routed to a vision model) — use it to check what's on screen before/after acting, and its pixels ARE screen coordinates (1 image px = 1 screen point); action=read_screen reads the app's on-screen CONTENT as text (headings, messages, rows, controls + their coordinates) from the accessibility tree — prefer it over a screenshot to understand state (cheaper and exact; screenshot only for genuinely visual checks); action=scroll scrolls `app` (`direction` up/down/top/bottom; optional `x`,`y` region) — the way to reach content below the fold (a chat's latest messages, a long list); action=click clicks a control — PREFER `element` (its label + optional `role`): resolved in `app`'s accessibility tree and clicked at its LIVE position, immune to stale screenshots and coordinate error. Icon-only buttons (play, next, close, add, airplay…) DO have labels too — run list_elements to discover them rather than clicking by eye; reserve `x`,`y` for controls list_elements doesn't surface (truly custom-drawn UI). Either way it's a real HID click, so it works on open context/dropdown menus; action=double_click activates an item (play a song row, open a file-manager item) — same `element`/`x`,`y` targeting; a single click only SELECTS, so use double_click to open/play; action=list_elements lists `app`'s targetable controls with labels + positions (pass `element` to filter) — look before clicking; action=open_app launches an app by `app` name; action=key_combo presses a keyboard shortcut `combo` (e.g. "ctrl+f", "ctrl+shift+n", "return") in `app` — often the fastest way to reach search fields and dialogs; action=list_menus lists `app`'s menu bar titles (pass `menu` to list that menu's items) — look before clicking, don't guess paths; action=menu_click clicks a menu `path` ("Menu > Item" or "Menu > Submenu > Item", e.g. "File > Save") in `app`; action=get_selected_text reads the highlighted text; action=type_text types `text` into `app` (ALWAYS pass `app` — it is activated first; without it keystrokes hit whatever is frontmost, often the wrong window; pass `element` — e.g. "Search" — to click-to-focus the field at its live position first, or `x`,`y` as the fallback — focusing and typing as ONE action is far more reliable than a separate click; submit=true presses Return); action=set_clipboard / get_clipboard write/read the clipboard. Desktop control must be enabled by the user in Settings; if it's off, say so. Use sparingly, screenshot to verify, and prefer a Shortcut when one fits. Prefer key_combo/menu paths over blind clicks; NEVER try to drive the desktop via bash (bash is sandboxed — the display is not reachable there). If a `computer-use` skill is available, load it before the first action.)decl"),
        SafetyClass::gated,
        QString::fromUtf8(R"decl({"type":"object","properties":{
  "action":{"type":"string","enum":["shortcuts_list","run_shortcut","screenshot","read_screen","click","double_click","scroll","open_app","key_combo","list_menus","list_elements","menu_click","get_selected_text","type_text","set_clipboard","get_clipboard"]},
  "name":{"type":"string","description":"for run_shortcut: the Shortcut name (from shortcuts_list)"},
  "input":{"type":"string","description":"for run_shortcut: optional text input passed to the Shortcut"},
  "app":{"type":"string","description":"for open_app/click/key_combo/list_menus/list_elements/menu_click/type_text: the app name (e.g. \"Notes\"); click/key_combo/type_text activate it first"},
  "element":{"type":"string","description":"for click/double_click/type_text: target a control by its label (e.g. \"Submit\", \"Search\", or an icon button's name like \"play\"/\"next\") — resolved in the app's accessibility tree and clicked at its LIVE position; PREFER this over x/y (needs `app`; use list_elements to discover labels). On list_elements: a filter"},
  "role":{"type":"string","description":"with `element`: narrow by kind — button, field, checkbox, radio, tab, link, slider, row, text"},
  "x":{"type":"number","description":"for click/double_click/type_text: screen X in points (== screenshot px) — the fallback ONLY when the control isn't in list_elements (truly custom-drawn UI); on type_text, clicks there first to focus the field"},
  "y":{"type":"number","description":"for click/double_click/type_text: screen Y in points (== screenshot px)"},
  "combo":{"type":"string","description":"for key_combo: modifiers+key joined by '+', e.g. \"ctrl+f\" or \"ctrl+shift+n\" or \"return\""},
  "menu":{"type":"string","description":"for list_menus: a menu bar title whose items to list (omit for the menu bar itself)"},
  "direction":{"type":"string","enum":["up","down","top","bottom"],"description":"for scroll: up/down (one chunk) or top/bottom (jump to the end); pass x,y to scroll a specific region (defaults to screen center)"},
  "path":{"type":"string","description":"for menu_click: the menu path \"Menu > Item\" or \"Menu > Submenu > Item\" (e.g. \"File > Save\")"},
  "text":{"type":"string","description":"for type_text/set_clipboard: the text"},
  "submit":{"type":"boolean","description":"for type_text: press Return after typing"}
},"required":["action"],"additionalProperties":false})decl"),
        false,
    };
    return declaration;
}

// Forms a pair with run_code: the text promises that DataFrames in its kernel can be queried by
// variable name, so a change to how that kernel keeps its variables touches this text too.
const ToolDeclaration &querySQL()
{
    // The description tells two sources apart by how they are written: a file is a quoted path, as
    // in FROM 'data/sales.csv', and a DataFrame is its variable name. `limit` bounds the rows
    // returned, not those read: by the stated default, a query that matches 250 rows returns 100.
    static const ToolDeclaration declaration{
        u"query_sql"_s,
        QString::fromUtf8(R"decl(Run a read-only SQLite SQL query and get a result table. Name workspace CSV, TSV or JSON files as quoted tables by path — e.g. SELECT region, SUM(amount) FROM 'data/sales.csv' GROUP BY region — and any pandas DataFrames already defined in the run_code kernel by variable name. SQLite's dialect: no read_parquet or other file functions (load a parquet file in run_code). Shares state with run_code. Use run_code for non-SQL computation.)decl"),
        SafetyClass::gated,
        QString::fromUtf8(R"decl({"type":"object","properties":{
  "query":{"type":"string","description":"A SQLite SQL query"},
  "limit":{"type":"integer","description":"Max rows to return/render (default 100)"}
},"required":["query"]})decl"),
        false,
    };
    return declaration;
}

// The persistent kernel is where query_sql, install_packages and sem_data meet, and their
// descriptions refer to it by this tool's name. A variable set in one call is there for the next,
// which lets those tools pass data on by name.
const ToolDeclaration &runCode()
{
    // `language` has a single permitted value and may be left out: {"code":"1+1"} fits, and naming
    // a different language does not. By the echo rule in the description, code that ends in "x =
    // 2" shows nothing, while a further line "x" shows 2.
    static const ToolDeclaration declaration{
        u"run_code"_s,
        QString::fromUtf8(R"decl(Execute Python in a persistent kernel — variables, imports, and state persist across calls. Use for data analysis and computation. The last bare expression is echoed (like a notebook cell). Prefer this over bash for computation.)decl"),
        SafetyClass::gated,
        QString::fromUtf8(R"decl({"type":"object","properties":{
  "code":{"type":"string","description":"Python source to execute"},
  "language":{"type":"string","enum":["python"],"description":"defaults to python"}
},"required":["code"]})decl"),
        false,
    };
    return declaration;
}

// Complements run_code, whose environment receives the packages: an import fails there, the
// package is installed here, and the import is tried again.
const ToolDeclaration &installPackages()
{
    // `packages` is an array even for one package: {"packages":["plotly"]} fits and
    // {"packages":"plotly"} does not. No minItems is set, so an empty list fits too. The quotes in
    // the description are bare because it is plain text; inside a JSON string of the schema they
    // would need a backslash.
    static const ToolDeclaration declaration{
        u"install_packages"_s,
        QString::fromUtf8(R"decl(Install Python packages into the run_code environment with pip when an import is missing. Pass names/specifiers, e.g. ["plotly", "scikit-learn==1.5"].)decl"),
        SafetyClass::gated,
        QString::fromUtf8(R"decl({"type":"object","properties":{
  "packages":{"type":"array","items":{"type":"string"},
    "description":"pip package names or specifiers"}
},"required":["packages"]})decl"),
        false,
    };
    return declaration;
}

// The full result stays in the kernel as a DataFrame and the model gets back its shape and head,
// so a following run_code or query_sql call can use the rows without their passing through the
// conversation. Parquet files, which query_sql's text rules out, are accepted as `input`.
const ToolDeclaration &semData()
{
    // Braces in `instruction` pick the columns. With op=filter, the instruction "{review}
    // complains about price" and no `columns`, the stated default feeds `review` alone to the
    // helper model; an instruction without braces feeds all columns. The cap of 2000 rows is told
    // in words and is not a maximum in the schema.
    static const ToolDeclaration declaration{
        u"sem_data"_s,
        QString::fromUtf8(R"decl(Bulk SEMANTIC operations over tabular data, run in batches on a cheap helper model — use this instead of reading many rows yourself or writing keyword-matching code when the per-row question needs judgment (sentiment, topic, risk, relevance…). `input` is a workspace data file (csv/tsv/json/jsonl/parquet) or the name of a DataFrame already in the run_code kernel. Reference columns in the instruction as {column}. Ops: `filter` (keep rows matching a condition), `map` (produce one result per row, added as a column), `extract` (like map, for pulling a specific field), `agg` (combine all rows into one answer, e.g. "summarize the main themes"). The full result is stored as a kernel DataFrame for run_code/query_sql to use next; you receive its shape + head. For exact computation (counts, joins on keys, math) use query_sql or run_code instead.)decl"),
        SafetyClass::gated,
        QString::fromUtf8(R"decl({"type":"object","properties":{
  "op":{"type":"string","enum":["filter","map","extract","agg"],"description":"The semantic operation"},
  "input":{"type":"string","description":"Workspace data file path, or the name of a kernel DataFrame"},
  "instruction":{"type":"string","description":"Natural-language per-row condition/transform (reference columns as {column}), or the aggregation goal for op=agg"},
  "output":{"type":"string","description":"Name for the result DataFrame (default: derived from the input)"},
  "columns":{"type":"array","items":{"type":"string"},"description":"Only feed these columns to the model (default: the columns referenced in the instruction, else all)"},
  "limit":{"type":"integer","description":"Max rows to process (default and cap: 2000)"}
},"required":["op","input","instruction"]})decl"),
        false,
    };
    return declaration;
}

// A call carries the whole list and replaces the previous one. To finish the first of three steps,
// the model sends all three again with the first marked completed; sending that item alone would
// leave a list of one.
const ToolDeclaration &todoWrite()
{
    // The enum holds `status` to three spellings, so "done" fails the schema. That one item at a
    // time is in_progress is a rule across items, which the schema does not express and only the
    // description states. `note` is left out of `required`, in line with the advice to omit it on
    // simple steps.
    static const ToolDeclaration declaration{
        u"todo_write"_s,
        QString::fromUtf8(R"decl(Maintain a visible task list so the user can see your plan and progress on a multi-step task. Write the plan up front as concrete, ordered steps, then update it IN REAL TIME: pass the COMPLETE list every call (it replaces the previous one), mark an item "in_progress" right BEFORE you start it (only one at a time), and "completed" the moment it is actually finished. Do NOT mark a step completed if it failed, is only partial, or a build/test hasn't passed — leave it in_progress and add a follow-up item. Add newly discovered work as new items. Use for non-trivial tasks (~3+ steps — e.g. a change spanning several files plus tests); skip trivial or single-step ones. For COMPLEX work (multi-file refactor, new subsystem, architectural change) also give each step a short "note" — the intended approach, files/types touched, risks, and how you'll verify it — so the plan doubles as a reviewable engineering design; omit notes on simple steps. Statuses: pending, in_progress, completed.)decl"),
        SafetyClass::auto_,
        QString::fromUtf8(R"decl({"type":"object","properties":{
  "todos":{"type":"array","items":{"type":"object","properties":{
    "content":{"type":"string","description":"The task, in imperative voice"},
    "status":{"type":"string","enum":["pending","in_progress","completed"]},
    "note":{"type":"string","description":"Optional 1-3 line engineering note: approach, files/types touched, risks, verification"}
  },"required":["content","status"]}}
},"required":["todos"]})decl"),
        false,
    };
    return declaration;
}

// `author` falls back to the user's edits and `file` to no restriction, so {"count":3} means the
// user's last three edits, and adding "author":"agent" makes it the agent's last three.
const ToolDeclaration &undoEdits()
{
    // The closing flag is true here and false in the other declarations, so a new declaration
    // copied from this one would carry it along. The default author is named in both the
    // description and the schema, and the two must agree.
    static const ToolDeclaration declaration{
        u"undo_edits"_s,
        QString::fromUtf8(R"decl(Undo recent edits to files in this session by reversing them on disk (using the session's edit log). Use this when the user asks to undo/revert their (or your) recent changes — e.g. "undo the last 3 edits I made". `author` defaults to "user" (the user's own edits); pass "agent" for your edits or "any" for either. Optionally scope to one `file`. Edits whose region changed since are reported as conflicts rather than forced. The undo is itself logged, so it can be undone again.)decl"),
        SafetyClass::gated,
        QString::fromUtf8(R"decl({"type":"object","properties":{
  "count":{"type":"integer","description":"How many of the most recent edits to undo"},
  "author":{"type":"string","enum":["user","agent","any"],
    "description":"Whose edits to undo — default \"user\" (the user's own edits)"},
  "file":{"type":"string","description":"Optional — limit to edits of this file"}
},"required":["count"]})decl"),
        true,
    };
    return declaration;
}

// Returns a new list of copies, so a caller may change it without touching the constants. The
// first call also constructs those declarations that have not been used yet.
QList<ToolDeclaration> all()
{
    // A declaration added above reaches callers of this function only once it is named here, and
    // leaving it out raises no error. The order written here is the order of the list;
    // construction does not depend on it, as no declaration reads another.
    return {analyzeImage(), askUser(), browse(), webFetch(), webSearch(), browser(), browserSession(),
            computer(), querySQL(), runCode(), installPackages(), semData(), todoWrite(), undoEdits()};
}

} // namespace pellox::ToolDeclarations
