#pragma once

#include <curl/curl.h>

namespace taly {

// The few libcurl calls a download makes, resolved from the library loaded at the first
// transfer rather than linked: with its TLS, Kerberos and LDAP libraries libcurl would add about
// a tenth of a bare window's start-up to every start, and a start without an update server never
// fetches anything.
struct CurlApi {
    CURLcode (*globalInit)(long flags) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
};

// The loaded library with curl_global_init done, or null when it cannot be loaded; loaded once
// and kept for the run.
const CurlApi* curlApi();

} // namespace taly
