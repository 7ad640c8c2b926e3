#include "engine/browser/browser_version.h"

#include "engine/browser/browser.h"
#include "engine/browser/browser_result.h"

std::string XH_QueryBrowserProduct(const XHSTRU_BROWSER_LAUNCH& launch, int* result) {
    std::shared_ptr<CXH_Browser> browser = CXH_Browser::Launch(launch, result);
    if (!browser) {
        return {};
    }
    nlohmann::json reply;
    *result = browser->Connection().Call("Browser.getVersion", nlohmann::json::object(), "",
                                         XH_BROWSER_COMMAND_LIMIT, &reply);
    browser->Shutdown();
    if (*result != XH_BROWSER_OK) {
        return {};
    }
    auto product = reply.find("product");
    if (product == reply.end() || !product->is_string() || product->get<std::string>().empty()) {
        *result = XH_BROWSER_E_REPLY;
        return {};
    }
    return product->get<std::string>();
}

std::string XH_BrowserProductVersion(const std::string& product) {
    size_t slash = product.find('/');
    return slash == std::string::npos ? product : product.substr(slash + 1);
}
