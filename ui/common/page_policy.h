// What the embedded page may do and what stands in for it, the same in both windows. Toolkit-free.
//
// New windows: the page is the server's and may ask for one without a click, so only a plain web address leaves
// it for the desktop's browser: http or https with a host, no user information (which can disguise the real
// host), nothing that could end or split the browser's command-line argument, and not overlong. Anything else
// (file:, a network share, javascript:, data:, about:, custom schemes, relative addresses) opens nothing.
//
// Top-level navigation: the page may take the control only to http and https addresses on the gift page's host;
// anything else (file: and network shares, which would hand the user's network credentials to any host,
// javascript:, other schemes, other hosts) is cancelled.
//
// The fallback page stands in for the gift page when it cannot be shown: the load failed (refused, unknown host,
// an HTTP error status) or nothing came within kPageLoadTimeLimitMs. It shows no address and no installation id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvel::ui {

// The longest address handed on, after encoding.
inline constexpr std::size_t kMaxNewWindowAddress = 2048;

// The address to hand to the desktop for a new-window request for `requested` (UTF-8), with bytes outside ASCII
// percent-encoded; none when the request must open nothing.
std::optional<std::string> NewWindowAddress(std::string_view requested);

// The host of a plain web address (as NewWindowAddress accepts it), in lower case and without its port; none for
// anything else.
std::optional<std::string> PageHost(std::string_view address);

// Whether the page may go to `address` (UTF-8) at the top level, the controller having sent it to `pageAddress`.
bool TopLevelNavigationAllowed(std::string_view address, std::string_view pageAddress);

// The fallback page: complete HTML in UTF-8 with no external resources, in the skin's night blue and gold.
std::string_view PageFallbackHtml();

// How long the gift page may take before it counts as not answering.
inline constexpr int kPageLoadTimeLimitMs = 20000;

// How a top-level load of the page ended.
enum class PageLoadEnd {
    Finished,   // the document is there
    Failed,     // refused, unknown host, an HTTP error status, a navigation error
    Superseded, // stopped for the next navigation: no failure
};

// The WebBrowser control's NavigateError status: an HTTP status or an HRESULT.
PageLoadEnd NavigateErrorEnd(std::int32_t status);

// When the fallback page must be shown. The window reports the controller's navigations, the ends of top-level
// loads, its time limit and the fallback's own load; every call that answers true means "show the fallback now"
// (once per navigation).
class PageFallbackWatch {
public:
    // The controller sends the page to its address: the time limit starts.
    void Navigate();
    // A top-level load ended (of the gift page or a page it went to); true: show the fallback.
    bool LoadEnded(PageLoadEnd end);
    // The time limit passed; true: stop the load and show the fallback.
    bool TimeLimitReached();
    // The fallback page is in place.
    void FallbackLoaded();

    // Whether the time limit should be running.
    bool Waiting() const { return state_ == State::Waiting; }
    // Whether the fallback page is on its way in; its own load ends are no news of the gift page.
    bool LoadingFallback() const { return state_ == State::LoadingFallback; }
    bool ShowingFallback() const { return state_ == State::Fallback; }

private:
    enum class State { Idle, Waiting, Page, LoadingFallback, Fallback };
    State state_ = State::Idle;
};

} // namespace morvel::ui
