// The control channel between the test double and the test: one TCP connection to 127.0.0.1 on the port
// named by CORVAN_WEBVIEW2_DOUBLE_PORT, JSON texts one per line in both directions. The double sends a
// line for every call the shell makes into it and for the outcome of every command; the test sends
// commands, which run on the thread that created the environment (the shell's UI thread), one at a time,
// in the order they came. Without the variable the channel is closed: nothing is sent, no command comes.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace corvan::webview2_double {

// Reports one call of the shell into the double: {"call": method, "args": arguments}.
void record_call(const char* method, nlohmann::json arguments = nlohmann::json::array());

// Sends one line to the test.
void report(const nlohmann::json& message);

// Starts taking commands: each parsed command object is handed to `run` on the calling thread (from its
// message loop). Called once, on the thread that creates the environment.
void start_commands(std::function<void(const nlohmann::json&)> run);

// Runs `task` later on the thread that called start_commands, from its message loop (as the runtime
// completes its asynchronous operations).
void post_task(std::function<void()> task);

}  // namespace corvan::webview2_double
