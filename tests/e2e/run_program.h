// Runs a program of the suite in a scratch folder of its own, with standard
// input from a file (or /dev/null), and returns its exit status and output.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct Result {
  int status = -1;     // exit status; -1 when the program did not exit normally
  std::string output;  // standard output and standard error
};

// A fresh empty folder under the build's e2e work folder.
inline std::filesystem::path scratch_dir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(E2E_WORK_DIR) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// A variable set in the environment of the program run, NAME and value.
using EnvVar = std::pair<std::string, std::string>;

// Runs bin with args in dir; an empty stdin_file means /dev/null.  The program
// gets at most timeout_s seconds (one that hangs shows as status -1); env is
// added to the environment it inherits.
inline Result run(const std::string& bin, const std::vector<std::string>& args,
                  const std::filesystem::path& dir, const std::filesystem::path& stdin_file = {},
                  unsigned timeout_s = 60, const std::vector<EnvVar>& env = {}) {
  const std::filesystem::path out = dir / ".stdout";
  const std::string in_name = stdin_file.empty() ? std::string("/dev/null") : stdin_file.string();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int in = open(in_name.c_str(), O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0) _exit(127);
    dup2(in, 0);
    dup2(o, 1);
    dup2(o, 2);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    // The MPI libraries keep memory in plugins they unload before the end,
    // which a leak check under the sanitizers cannot tell from the
    // programs' own: the parallel runs are checked for everything else.
    bool launcher = bin.find("mpirun") != std::string::npos;
    for (const auto& a : args) launcher = launcher || a.find("mpirun") != std::string::npos;
    if (launcher) {
      const char* asan = getenv("ASAN_OPTIONS");
      const std::string opts = std::string(asan ? asan : "") + ":detect_leaks=0";
      setenv("ASAN_OPTIONS", opts.c_str(), 1);
    }
    // SIGALRM ends a program that hangs.  The sanitizer run slows every
    // program several times over and scales the limit (E2E_TIMEOUT_SCALE).
    const char* scale = getenv("E2E_TIMEOUT_SCALE");
    alarm(timeout_s * static_cast<unsigned>(scale != nullptr && atoi(scale) > 1 ? atoi(scale) : 1));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(bin.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  Result r;
  int st = 0;
  waitpid(pid, &st, 0);
  if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
  r.output = read_file(out);
  std::filesystem::remove(out);
  return r;
}

}  // namespace e2e
