/*
 * Runs a test against its own DevServer over real HTTP on 127.0.0.1. SetUp starts the server and
 * stores the port that clients connect to, so requests work only after it has run. Bodies go out
 * as JSON through post, and jsonOf turns a reply back into a Value; openRequest chains the two,
 * since a request has to name the consent granted before it.
 */
#pragma once
// A started DevServer on an ephemeral loopback port and a small HTTP client for it.

#include "tools/devserver/lib/DevServer.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <string>

namespace kestrovan::devserver::testing {

class ServerFixture : public ::testing::Test {
protected:
    explicit ServerFixture(DevServerOptions options = {}) : server(std::move(options)) {}

    void SetUp() override { port = server.start(); }

    httplib::Client client() const {
        httplib::Client http("127.0.0.1", port);
        http.set_read_timeout(10, 0);
        return http;
    }

    httplib::Result post(const std::string& path, const Value& body) const {
        return client().Post(path, toJson(body), "application/json");
    }

    // The result must hold a reply, because its body is read without a check. A body that does not
    // parse as JSON gives a default Value, so comparisons on its fields fail rather than the
    // parse.
    static Value jsonOf(const httplib::Result& result) {
        auto json = parseJson(result->body);
        return json ? *json : Value();
    }

    /// Consent and request for subject; returns the request identifier.
    std::string openRequest(const std::string& subject = "subject-1") const {
        const auto consent = post("/v1/consent", {{"subject_id", subject},
                                                  {"accepted", true},
                                                  {"signal_scopes", {"device_signals"}},
                                                  {"channel", "ios_host_app"}});
        EXPECT_EQ(consent->status, 200);
        const auto request = post("/v1/request", {{"subject_id", subject},
                                                  {"consent_id", jsonOf(consent)["consent_id"]},
                                                  {"reason", "issuance"},
                                                  {"method", "face_liveness"},
                                                  {"device_context", {{"device", {{"platform", "ios"}}}}}});
        EXPECT_EQ(request->status, 200);
        return jsonOf(request).value("request_id", "");
    }

    DevServer server;
    int port = 0;
};

}  // namespace kestrovan::devserver::testing
