// The control channel between the test double and the test: one TCP connection to 127.0.0.1 on the port
// named by CORVAN_WEBVIEW2_DOUBLE_PORT, JSON texts one per line in both directions. The double sends a
// line for every call the shell makes into it and for the outcome of every command; the test sends
// commands, which run on the thread that created the environment (the shell's UI thread), one at a time,
// in the order they came. Without the variable the channel is closed: nothing is sent, no command comes.
//
// Live mode (live_runtime.h): with CORVAN_WEBVIEW2_EMULATOR_PORT instead, the same connection goes to the
// runtime emulator (tests/windows/webview2_emulator), which drives a real Chromium: the call lines are
// what it acts on, and what comes back (completions and events) runs on the UI thread in its order.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace corvan::webview2_double {

// Whether the DLL runs in live mode, against the runtime emulator.
bool live_mode();

// Reports one call of the shell into the double: {"call": method, "args": arguments}.
void record_call(const char* method, nlohmann::json arguments = nlohmann::json::array());

// Reports a call whose completion the emulator sends back under the returned ticket.
std::int64_t record_call_with_ticket(const char* method, nlohmann::json arguments);

// Sends one line to the test.
void report(const nlohmann::json& message);

// Starts taking commands: each parsed command object is handed to `run` on the calling thread (from its
// message loop). Called once, on the thread that creates the environment.
void start_commands(std::function<void(const nlohmann::json&)> run);

// Runs `task` later on the thread that called start_commands, from its message loop (as the runtime
// completes its asynchronous operations).
void post_task(std::function<void()> task);

}  // namespace corvan::webview2_double
