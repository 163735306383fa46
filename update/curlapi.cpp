/*
 * Fills one table of function pointers from libcurl at the first call; the initializer of a
 * function-local static runs once, so a failed load is remembered as null and not tried again.
 */
#include "update/curlapi.h"

#include <QLibrary>
#include <QString>

#include <type_traits>

namespace taly {

const CurlApi* curlApi() {
    static const CurlApi* const loaded = []() -> const CurlApi* {
        static QLibrary library(QStringLiteral("curl"), 4);
        if (!library.load()) return nullptr;
        static CurlApi c;
        const auto get = [](auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(library.resolve(name));
            return f != nullptr;
        };
        // One missing symbol gives up the whole table, so callers test the returned pointer and
        // not the single functions.
        if (!(get(c.globalInit, "curl_global_init") && get(c.easyInit, "curl_easy_init") &&
              get(c.easySetopt, "curl_easy_setopt") && get(c.easyPerform, "curl_easy_perform") &&
              get(c.easyGetinfo, "curl_easy_getinfo") && get(c.easyCleanup, "curl_easy_cleanup") &&
              get(c.slistAppend, "curl_slist_append") && get(c.slistFreeAll, "curl_slist_free_all")))
            return nullptr;
        if (c.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        return &c;
    }();
    return loaded;
}

} // namespace taly
