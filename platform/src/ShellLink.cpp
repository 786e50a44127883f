/*
 * Stores Windows-style shortcuts and autostart commands as freedesktop desktop entries and reads
 * them back. Each writer emits the standard keys for the desktop plus X-Tarvello keys holding the
 * original Windows strings, which the readers prefer or require. Values are escaped on the way out
 * and unescaped on the way in; Exec words are quoted first, as a separate layer. Files are written
 * under a ".part" name and then renamed into place.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "platform/Text.h"

namespace platform {
namespace {

// The escapes of a desktop-entry string value.
std::string EscapeValue(const std::string& s) {
  // Only a space at the very start becomes "\s", since Load strips leading spaces from a value
  // before unescaping it. Backslashes are doubled so that UnescapeValue can tell them from
  // escapes.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c == ' ' && i == 0) out += "\\s";
    else out += c;
  }
  return out;
}

std::string UnescapeValue(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the end is kept as it is. After any other backslash an unknown letter
    // stands for itself, which also turns "\\" back into one backslash.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char e = s[++i];
    out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 's' ? ' ' : e;
  }
  return out;
}

// One Exec word, quoted when it holds a reserved character.
std::string QuoteExecWord(const std::string& word) {
  // The percent sign is not in this list because it is doubled instead: a single one would start a
  // field code, quoted or not.
  static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string out;
  for (char c : word) {
    if (c == '%') out += "%%";
    else out += c;
  }
  // An empty word has to be written as "" or it would vanish from the command line.
  if (!out.empty() && out.find_first_of(reserved) == std::string::npos) return out;
  std::string quoted = "\"";
  for (char c : out) {
    // These four stay special inside double quotes: a$b becomes "a\$b". EscapeValue later doubles
    // that backslash in the file, so reading must unescape before splitting.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Splits an (unescaped) Exec value into words, dropping field codes.
std::vector<std::string> SplitExec(const std::string& exec) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < exec.size()) {
    while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) ++i;
    if (i >= exec.size()) break;
    std::string word;
    bool quoted = false, field = false;
    // Quotes may open and close within a word, and blanks inside them do not end it. An unclosed
    // quote runs to the end of the text.
    while (i < exec.size() && (quoted || (exec[i] != ' ' && exec[i] != '\t'))) {
      char c = exec[i++];
      if (c == '"') {
        quoted = !quoted;
      } else if (quoted && c == '\\' && i < exec.size()) {
        word += exec[i++];
      } else if (c == '%' && i < exec.size()) {
        // A doubled percent is a literal one; any other code is dropped and remembered in field.
        char code = exec[i++];
        if (code == '%') word += '%';
        else field = true;
      } else {
        word += c;
      }
    }
    // A word that was just "%U" is dropped, while an explicit "" is kept as an empty argument.
    // "--f=%u" stays as "--f=".
    if (!field || !word.empty()) words.push_back(word);
  }
  return words;
}

std::string DisplayName(const std::string& nativePath) {
  // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole name is taken.
  std::string name = nativePath.substr(nativePath.find_last_of('/') + 1);
  size_t dot = name.rfind(".desktop");
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

std::string DesktopExec(std::u16string_view program, std::u16string_view windowsArguments) {
  std::string exec = QuoteExecWord(NativePath(program));
  if (!windowsArguments.empty()) {
    // The dummy "x" takes the place of the program name in the split, so the real arguments are
    // words 1 and up.
    std::u16string line = u"x " + std::u16string(windowsArguments);
    std::vector<std::u16string> words = SplitCommandLine(line);
    for (size_t i = 1; i < words.size(); ++i) exec += " " + QuoteExecWord(WideToUtf8(words[i]));
  }
  return exec;
}

bool ShellLink::Save(std::u16string_view file) const {
  std::string path = NativePath(file);
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + EscapeValue(DisplayName(path)) + "\n";
  if (!m_description.empty()) text += "Comment=" + EscapeValue(WideToUtf8(m_description)) + "\n";
  // DesktopExec quotes the words and EscapeValue then escapes the finished line; Load undoes the
  // two in reverse order.
  text += "Exec=" + EscapeValue(DesktopExec(m_path, m_arguments)) + "\n";
  if (!m_workingDirectory.empty()) text += "Path=" + EscapeValue(NativePath(m_workingDirectory)) + "\n";
  if (!m_iconPath.empty()) text += "Icon=" + EscapeValue(NativePath(m_iconPath)) + "\n";
  text += "Terminal=false\n";
  // The Windows fields as they were given, so a load gives them back exactly.
  text += "X-Tarvello-Target=" + EscapeValue(WideToUtf8(m_path)) + "\n";
  text += "X-Tarvello-Arguments=" + EscapeValue(WideToUtf8(m_arguments)) + "\n";
  text += "X-Tarvello-WorkingDirectory=" + EscapeValue(WideToUtf8(m_workingDirectory)) + "\n";
  text += "X-Tarvello-Icon=" + EscapeValue(WideToUtf8(m_iconPath)) + "\n";
  text += "X-Tarvello-IconIndex=" + std::to_string(m_iconIndex) + "\n";
  std::string tmp = path + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    // The flush brings write errors to light here, before the rename could replace a good entry
    // with a short one. The inner scope closes the file first.
    if (!out.write(text.data(), static_cast<std::streamsize>(text.size())).flush()) return false;
  }
  // Desktops launch only entries marked executable.
  chmod(tmp.c_str(), 0755);
  // Renaming last means the old entry stays until the new one is complete and already executable.
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

bool ShellLink::Load(std::u16string_view file) {
  std::ifstream in(NativePath(file), std::ios::binary);
  if (!in) return false;
  std::map<std::string, std::string> keys;
  bool inEntry = false;
  for (std::string line; std::getline(in, line);) {
    // Files with CRLF line ends would otherwise carry the "\r" into the values and spoil the group
    // test.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      // Keys of other groups, such as desktop actions, have their own Name and Exec and must not
      // mix with the main ones.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    size_t eq = line.find('=');
    if (!inEntry || eq == std::string::npos || line[0] == '#') continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::string value = line.substr(eq + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // emplace does not overwrite, so the first of two equal keys counts.
    keys.emplace(key, UnescapeValue(value));
  }
  // Up to this return the object is unchanged. Past it the fields are reset, so a later false
  // leaves a mostly empty link.
  if (!inEntry && keys.empty()) return false;
  auto get = [&](const char* k) -> std::optional<std::string> {
    auto it = keys.find(k);
    return it == keys.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  *this = ShellLink{};
  m_description = Utf8ToWide(get("Comment").value_or(""));
  // For an entry written by Save the stored Windows fields win, and Exec, Path and Icon are not
  // consulted.
  if (auto target = get("X-Tarvello-Target")) {
    m_path = Utf8ToWide(*target);
    m_arguments = Utf8ToWide(get("X-Tarvello-Arguments").value_or(""));
    m_workingDirectory = Utf8ToWide(get("X-Tarvello-WorkingDirectory").value_or(""));
    m_iconPath = Utf8ToWide(get("X-Tarvello-Icon").value_or(""));
    m_iconIndex = std::atoi(get("X-Tarvello-IconIndex").value_or("0").c_str());
    return true;
  }
  // Other entries are rebuilt from the standard keys: the first Exec word is the program, and the
  // rest are quoted again into one argument string.
  std::vector<std::string> words = SplitExec(get("Exec").value_or(""));
  if (words.empty()) return false;
  m_path = Utf8ToWide(words[0]);
  for (size_t i = 1; i < words.size(); ++i)
    m_arguments += (i > 1 ? u" " : u"") + QuoteArgument(Utf8ToWide(words[i]));
  m_workingDirectory = Utf8ToWide(get("Path").value_or(""));
  m_iconPath = Utf8ToWide(get("Icon").value_or(""));
  return true;
}

}  // namespace platform

namespace platform {
namespace {

std::string AutostartFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_CONFIG_HOME is ignored in favour of .config under HOME.
  std::string base = config && *config == '/' ? config : std::string(home ? home : "") + "/.config";
  return base + "/autostart";
}

// Entry names become file names: keep them inside the folder.
std::optional<std::string> EntryFile(std::u16string_view name) {
  std::string file = WideToUtf8(name);
  // Both kinds of slash are refused, so "a/b" and "a\b" give no file, and neither do "." and "..".
  if (file.empty() || file == "." || file == ".." || file.find_first_of("/\\") != std::string::npos) return std::nullopt;
  return AutostartFolder() + "/" + file + ".desktop";
}

// Looks through the whole file without regard to groups and allows no blanks before "=", which
// suits the keys written here. A file that cannot be opened gives nullopt, just like a missing
// key.
std::optional<std::string> ReadKey(const std::string& path, const std::string& key) {
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(key + "=", 0) == 0) return UnescapeValue(line.substr(key.size() + 1));
  }
  return std::nullopt;
}

}  // namespace

bool WriteAutostartEntry(std::u16string_view name, std::u16string_view command) {
  auto file = EntryFile(name);
  if (!file) return false;
  std::vector<std::u16string> words = SplitCommandLine(command);
  // A command without a program is turned down before anything on disk is touched.
  if (words.empty() || words[0].empty()) return false;
  // The arguments are quoted back into one string because DesktopExec takes them as a Windows
  // command line and splits it itself.
  std::u16string rest;
  for (size_t i = 1; i < words.size(); ++i) rest += (i > 1 ? u" " : u"") + QuoteArgument(words[i]);
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + EscapeValue(WideToUtf8(name)) + "\n";
  text += "Exec=" + EscapeValue(DesktopExec(words[0], rest)) + "\n";
  text += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  // Keeps the command exactly as given for ReadAutostartEntry, and marks the entry as one that the
  // functions below may list or remove.
  text += "X-Tarvello-Run-Command=" + EscapeValue(WideToUtf8(command)) + "\n";
  std::error_code ec;
  std::filesystem::create_directories(AutostartFolder(), ec);
  std::string tmp = *file + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out.write(text.data(), static_cast<std::streamsize>(text.size())).flush()) return false;
  }
  return std::rename(tmp.c_str(), file->c_str()) == 0;
}

bool ReadAutostartEntry(std::u16string_view name, std::u16string* command) {
  auto file = EntryFile(name);
  if (!file) return false;
  auto value = ReadKey(*file, "X-Tarvello-Run-Command");
  if (!value) return false;
  // A null command turns the call into a plain test for existence.
  if (command) *command = Utf8ToWide(*value);
  return true;
}

bool RemoveAutostartEntry(std::u16string_view name) {
  auto file = EntryFile(name);
  // Without the key the file belongs to some other program and is left in place, with false
  // returned.
  return file && ReadKey(*file, "X-Tarvello-Run-Command") && std::remove(file->c_str()) == 0;
}

std::vector<std::u16string> AutostartEntries() {
  std::vector<std::u16string> names;
  std::error_code ec;
  // With the error code passed in, a missing folder gives an empty range instead of an exception,
  // hence an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(AutostartFolder(), ec)) {
    std::string file = entry.path().filename().string();
    // ".desktop" has 8 characters, so a file needs at least one more in front to have a name.
    if (file.size() <= 8 || file.compare(file.size() - 8, 8, ".desktop") != 0) continue;
    if (ReadKey(entry.path().string(), "X-Tarvello-Run-Command")) names.push_back(Utf8ToWide(file.substr(0, file.size() - 8)));
  }
  // Directory order is unspecified; sorting gives callers a stable list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace platform
