#include "engine/browser/lazy_content.h"

#include <algorithm>
#include <string>
#include <thread>

#include "app/trace.h"
#include "engine/browser/browser_page.h"
#include "engine/browser/browser_result.h"

// The watch runs in every document before its own scripts. It keeps its
// counts under a symbol of its own on the window, so no name of the page's
// can meet it.
const char* const XH_LAZY_WATCH_SCRIPT = R"JS((() => {
  const key = Symbol.for('pageloom.lazy');
  if (!window[key]) {
    const seen = {observed: 0, scroll: 0, resize: 0};
    Object.defineProperty(window, key, {value: seen});
    if (window.IntersectionObserver) {
      const original = IntersectionObserver.prototype.observe;
      IntersectionObserver.prototype.observe = function observe(target) {
        seen.observed++;
        return original.apply(this, arguments);
      };
    }
    const add = EventTarget.prototype.addEventListener;
    EventTarget.prototype.addEventListener = function addEventListener(type, listener, options) {
      if ((type === 'scroll' || type === 'resize') && (this === window || this === document)) {
        seen[type]++;
      }
      return add.apply(this, arguments);
    };
  }
})();)JS";

namespace {

// One pass of the lazy step, given its time in milliseconds and the side
// limit; resumes where the previous pass ended. Its value: [eager, steps,
// done].
constexpr const char* kPassFunction = R"JS((async (budget, maxSide) => {
  const started = performance.now();
  const key = Symbol.for('pageloom.lazy');
  const seen = window[key] || {observed: 0, scroll: 0, resize: 0};
  const state = seen.state || (seen.state = {y: 0, eager: 0, steps: 0});
  if (!window[key]) Object.defineProperty(window, key, {value: seen});
  for (const element of document.querySelectorAll('img[loading=lazy],iframe[loading=lazy]')) {
    element.loading = 'eager';
    state.eager++;
  }
  const scroll = seen.scroll || window.onscroll || document.onscroll;
  const resize = seen.resize || window.onresize;
  const root = document.scrollingElement || document.documentElement;
  if (!root || (!seen.observed && !scroll && !resize)) return [state.eager, 0, true];
  const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
  const end = () => Math.max(0, Math.min(maxSide, root.scrollHeight) - innerHeight);
  const go = (y) => window.scrollTo({left: 0, top: y, behavior: 'instant'});
  while (true) {
    if (performance.now() - started > budget) return [state.eager, state.steps, false];
    if (state.y < end()) {
      state.y = Math.min(state.y + innerHeight, end());
      go(state.y);
      if (resize) window.dispatchEvent(new Event('resize'));
      await frame();
      await frame();
      state.steps++;
      continue;
    }
    if (end() + innerHeight >= maxSide) break;
    // At the end a feed asks for its next posts and grows a moment later.
    const height = root.scrollHeight;
    const wait = performance.now() + 400;
    while (root.scrollHeight === height && performance.now() < wait) await frame();
    if (root.scrollHeight === height) break;
  }
  go(0);
  await frame();
  await frame();
  return [state.eager, state.steps, true];
}))JS";

// Back to the top, when the step ran out of time on the way down.
constexpr const char* kToTopExpression =
    "(async () => { window.scrollTo({left: 0, top: 0, behavior: 'instant'});"
    " await new Promise((done) => requestAnimationFrame(() => done())); })()";

// What the page is still loading: images that have started (a lazy image
// out of view has not), frames of its own origin (the lazy step's among
// them; other origins' frames cannot be looked into), and its fonts.
constexpr const char* kPendingExpression = R"JS((() => {
  let pending = 0;
  for (const image of document.images) {
    if (image.complete) continue;
    if (image.loading === 'lazy') {
      const box = image.getBoundingClientRect();
      if (box.top >= innerHeight || box.bottom <= 0) continue;
    }
    pending++;
  }
  for (const frame of document.querySelectorAll('iframe')) {
    if (frame.loading === 'lazy') continue;
    try {
      const inner = frame.contentDocument;
      if (inner && frame.src && frame.src !== 'about:blank' &&
          (inner.readyState !== 'complete' || inner.URL === 'about:blank')) pending++;
    } catch (e) {}
  }
  if (document.fonts && document.fonts.status === 'loading') pending++;
  return pending;
})())JS";

// A pass of the step takes at most this long, so the run's bounds are
// looked at between passes.
constexpr std::chrono::milliseconds kPassLength{2000};
// Room for the browser beyond a pass's own time before its reply counts as
// missing (a busy machine draws frames slowly).
constexpr std::chrono::milliseconds kPassReplyRoom{5000};
// How often the wait for fonts and images looks again.
constexpr std::chrono::milliseconds kReadyPoll{50};

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Left(Clock::time_point until) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
}

}  // namespace

int XH_LoadLazyContent(CXH_BrowserPage& page, int32_t maxSide, Clock::time_point until,
                       XHSTRU_LAZY_RESULT* result) {
    *result = XHSTRU_LAZY_RESULT();
    while (true) {
        const std::chrono::milliseconds left = Left(until);
        if (left.count() <= 0) {
            break;
        }
        const std::chrono::milliseconds budget = std::min(left, kPassLength);
        nlohmann::json value;
        int code =
            page.EvaluateAsync(std::string(kPassFunction) + "(" + std::to_string(budget.count()) +
                                   ", " + std::to_string(maxSide) + ")",
                               &value, budget + kPassReplyRoom);
        if (code != XH_BROWSER_OK) {
            return code;
        }
        if (!value.is_array() || value.size() != 3 || !value[0].is_number() ||
            !value[1].is_number() || !value[2].is_boolean()) {
            return XH_BROWSER_E_REPLY;
        }
        result->iEager = value[0].get<int32_t>();
        result->iSteps = value[1].get<int32_t>();
        result->bDone = value[2].get<bool>();
        if (result->bDone) {
            return XH_BROWSER_OK;
        }
    }
    // Out of time on the way down: the page is drawn from the top all the
    // same, with what has come so far.
    XH_TraceLevel(2, "[BROWSER] lazy content followed for %d steps only\r\n", result->iSteps);
    nlohmann::json ignored;
    return page.EvaluateAsync(kToTopExpression, &ignored, kPassReplyRoom);
}

int XH_WaitForPageReady(CXH_BrowserPage& page, Clock::time_point until, int32_t* pending) {
    while (true) {
        nlohmann::json value;
        int code = page.Evaluate(kPendingExpression, &value);
        if (code != XH_BROWSER_OK) {
            return code;
        }
        const int32_t count = value.is_number() ? value.get<int32_t>() : 0;
        if (pending) {
            *pending = count;
        }
        const std::chrono::milliseconds left = Left(until);
        if (count == 0 || left.count() <= 0) {
            return XH_BROWSER_OK;
        }
        std::this_thread::sleep_for(std::min(left, kReadyPoll));
    }
}
