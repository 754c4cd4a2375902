// What the shell's tests share: an App over temporary folders, a host that records events and
// exit requests in the order they come, and page calls whose answers the test can wait for.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lrk/base/json.hpp"
#include "lrk/shell/app.hpp"
#include "lrk/shell/dispatch.hpp"
#include "lrk/testing/temp_dir.hpp"
#include "lrk/window/call.hpp"

namespace lrk::testing {

// Everything the host is told, in order: "emit <event> <payload>" and "exit <code>", and the
// answers of calls made through ShellTest::call ("answer <name> ok|failed <payload>").
class Journal {
 public:
  void add(std::string entry) {
    {
      std::lock_guard lock(m_mutex);
      m_entries.push_back(std::move(entry));
    }
    m_changed.notify_all();
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(m_mutex);
    return m_entries;
  }
  // Waits up to `wait` for an entry that starts with the prefix; the first such entry.
  std::optional<std::string> wait_for(const std::string& prefix,
                                      std::chrono::milliseconds wait = std::chrono::seconds(60)) {
    std::unique_lock lock(m_mutex);
    std::optional<std::string> found;
    m_changed.wait_for(lock, wait, [&] {
      for (const auto& entry : m_entries) {
        if (entry.starts_with(prefix)) {
          found = entry;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_entries;
};

class RecordingHost final : public shell::Host {
 public:
  explicit RecordingHost(std::shared_ptr<Journal> journal) : m_journal(std::move(journal)) {}
  void emit(std::string_view event, std::string payload_json) override {
    m_journal->add("emit " + std::string(event) + " " + payload_json);
  }
  void exit_application(int code) override { m_journal->add("exit " + std::to_string(code)); }

 private:
  std::shared_ptr<Journal> m_journal;
};

struct Answer {
  bool ok = false;
  std::string payload;
  friend bool operator==(const Answer&, const Answer&) = default;
};

inline void PrintTo(const Answer& answer, std::ostream* out) {
  *out << (answer.ok ? "ok " : "failed ") << answer.payload;
}

class JournalSlot final : public window::detail::ReplySlot {
 public:
  JournalSlot(std::shared_ptr<Journal> journal, std::string name)
      : m_journal(std::move(journal)), m_name(std::move(name)) {}
  void send(bool ok, std::string payload) override {
    m_journal->add("answer " + m_name + (ok ? " ok " : " failed ") + payload);
  }

 private:
  std::shared_ptr<Journal> m_journal;
  std::string m_name;
};

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() {
    paths.exe_dir = temp / "program";
    paths.data_dir = temp / "data";
    std::filesystem::create_directories(paths.exe_dir);
  }

  // The App, made on first use from `paths` and `config` as the test has set them.
  const std::shared_ptr<shell::App>& app() {
    if (!m_app) m_app = shell::make_app(paths, config);
    return m_app;
  }

  // Sends a call through the dispatcher and waits for its answer. None when the dispatcher does
  // not know the name.
  std::optional<Answer> call(const std::string& name, std::string_view args_json = "{}") {
    const auto tag = send(name, args_json);
    if (!tag) return std::nullopt;
    return answer_of(*tag);
  }

  // Sends a call and returns at once; its tag names its answer. None for an unknown name.
  std::optional<std::string> send(const std::string& name, std::string_view args_json = "{}") {
    auto args = json::parse(args_json);
    EXPECT_TRUE(args) << args_json;
    const std::string tag = name + "#" + std::to_string(m_calls++);
    window::Call page_call(name, args ? std::move(*args) : json::Value{}, "main",
                           window::AppHandle(), std::make_unique<JournalSlot>(journal, tag));
    if (!shell::dispatch_command(app(), host, page_call)) return std::nullopt;
    return tag;
  }

  // Waits for the answer of a call sent before.
  Answer answer_of(const std::string& tag) {
    const auto entry = journal->wait_for("answer " + tag + " ");
    EXPECT_TRUE(entry) << tag << " was never answered";
    if (!entry) return Answer{false, "<no answer>"};
    const std::string rest = entry->substr(("answer " + tag + " ").size());
    if (rest.starts_with("ok ")) return Answer{true, rest.substr(3)};
    return Answer{false, rest.substr(7)};
  }

  std::vector<std::string> emitted(const std::string& event) {
    std::vector<std::string> payloads;
    const std::string prefix = "emit " + event + " ";
    for (const auto& entry : journal->entries()) {
      if (entry.starts_with(prefix)) payloads.push_back(entry.substr(prefix.size()));
    }
    return payloads;
  }

  TempDir temp;
  Paths paths;
  Config config;
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  std::shared_ptr<shell::Host> host = std::make_shared<RecordingHost>(journal);

 private:
  std::shared_ptr<shell::App> m_app;
  int m_calls = 0;
};

inline Answer ok(std::string payload) { return {true, std::move(payload)}; }
inline Answer failed(std::string text) { return {false, std::move(text)}; }

}  // namespace lrk::testing
