#pragma once

// Root may read and write any file, so a test of permissions runs the code under test as the
// unprivileged user "nobody", in a child process of its own.

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>

namespace tav {

// Runs `act` in a child process after `prepare` (which says whether it could) and gives back the cause
// and the message of the `Error` it throws (an error type with cause() and what()); -1 and a few words
// for anything else ("not prepared" when `prepare` failed, the child's end when it gave no answer).
template <typename Error>
std::pair<int, std::string> ErrorInChild(const std::function<bool()>& prepare,
                                         const std::function<void()>& act) {
  int out[2];
  if (pipe(out) != 0) return {-1, "no pipe"};
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    std::string answer = "-1\nno error";
    try {
      if (prepare()) {
        act();
      } else {
        answer = "-1\nnot prepared";
      }
    } catch (const Error& error) {
      answer = std::to_string(static_cast<int>(error.cause())) + "\n" + error.what();
    }
    if (write(out[1], answer.data(), answer.size()) < 0) _exit(2);
    _exit(0);
  }
  close(out[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (answer.empty()) {
    return {-1, "the child gave no answer: " + (WIFSIGNALED(status)
                                                    ? "signal " + std::to_string(WTERMSIG(status))
                                                    : "status " + std::to_string(WEXITSTATUS(status)))};
  }
  const auto newline = answer.find('\n');
  if (newline == std::string::npos) return {-1, answer};
  return {std::stoi(answer.substr(0, newline)), answer.substr(newline + 1)};
}

// The same as the user "nobody".
template <typename Error>
std::pair<int, std::string> ErrorAsNobody(const std::function<void()>& act) {
  return ErrorInChild<Error>(
      [] {
        constexpr uid_t kNobody = 65534;
        return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
      },
      act);
}

}  // namespace tav
