// Where a page's request for a new window goes: a listed sign-in page loads
// in the same view, an ordinary web address opens in the user's default
// browser, anything else is dropped.
#ifndef MODULES_PYVXWEBBROWSER_NEW_WINDOW_POLICY_H_
#define MODULES_PYVXWEBBROWSER_NEW_WINDOW_POLICY_H_

#include <string>
#include <vector>

namespace webbrowser {

enum class NewWindowTarget { kSameView, kDefaultBrowser, kDrop };

// The setting that lists the sign-in pages, separated by blanks.
constexpr char kSignInPagesSetting[] = "VX_BROWSER_SIGN_IN_PAGES";

// The sign-in pages the setting lists; addresses that are not https are
// left out.
std::vector<std::string> SignInPagesFromSetting();

// A sign-in page matches by scheme (https), exact host and port, and path
// prefix; never as text somewhere in the address.
NewWindowTarget ClassifyNewWindow(const std::string& address, const std::vector<std::string>& sign_in_pages);

}  // namespace webbrowser

#endif  // MODULES_PYVXWEBBROWSER_NEW_WINDOW_POLICY_H_
