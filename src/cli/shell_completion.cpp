// The shell completions of the batch mode, made from its option table so
// that they never name an option the program does not have. The build runs
// `dideroz --completion SHELL` and installs what it prints where each shell
// looks for it.
#include <string>
#include <vector>

#include "cli/batch_options.h"

namespace dideroz {

namespace {

// The description's first clause: a shell shows one short line per option.
std::string Short(const std::string& description) {
  // With no semicolon, find gives npos and substr keeps the whole text; the colon cut then works
  // on what is left, so "a: b; c" becomes "a".
  std::string text = description.substr(0, description.find(';'));
  if (const std::size_t colon = text.find(':'); colon != std::string::npos) text.resize(colon);
  return text;
}

// `text` inside single quotes for a POSIX shell or fish.
std::string Quoted(const std::string& text, bool fish) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // A POSIX shell has no escape inside single quotes, so the quote is closed, an escaped one
      // added and the quoting reopened: it's becomes 'it'\''s'. Fish accepts \' in place.
      quoted += fish ? "\\'" : "'\\''";
    } else if (fish && c == '\\') {
      // Fish reads a backslash inside single quotes as an escape; a POSIX shell takes it
      // literally, so there it stays single.
      quoted += "\\\\";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// A zsh _arguments description: brackets and colons would end it.
std::string ZshText(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    // The backslash is escaped too, or one already in the text would swallow the character after
    // it. Quoted later leaves these backslashes alone, so they reach _arguments.
    if (c == '[' || c == ']' || c == ':' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

bool TakesFolder(const BatchOptionEntry& entry) { return entry.value == "DIR"; }
bool TakesFile(const BatchOptionEntry& entry) { return entry.value == "FILE"; }

// Sorts the names of options that need a value into three groups by what can follow them, then
// writes a function that looks at the previous word first and at the current one after.
std::string Bash(const std::vector<BatchOptionEntry>& table) {
  std::string words;
  std::string folders;
  std::string files;
  std::string others;
  for (const BatchOptionEntry& entry : table) {
    std::vector<std::string> names;
    for (const std::string& name : entry.shortNames) names.push_back("-" + name);
    for (const std::string& name : entry.longNames) names.push_back("--" + name);
    for (const std::string& name : names) {
      words += (words.empty() ? "" : " ") + name;
      // An optional value can only be attached with "=", so both forms are offered and the name
      // stays out of the groups below: the next word is not its value.
      if (entry.optionalValue) words += " " + name + "=";
      if (entry.value.empty() || entry.optionalValue) continue;
      // Names are joined as alternatives of one case pattern: "o" and "out" give -o|--out.
      std::string& group = TakesFolder(entry) ? folders : TakesFile(entry) ? files : others;
      group += (group.empty() ? "" : "|") + name;
    }
  }
  std::string script =
      "# bash completion for dideroz (made by dideroz --completion bash)\n"
      "_dideroz() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
      "  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  COMPREPLY=()\n"
      "  case $prev in\n";
  // An empty group must be left out, since a case branch without a pattern is a syntax error in
  // bash.
  if (!folders.empty()) {
    script += "    " + folders + ")\n      compopt -o filenames 2>/dev/null\n"
              "      mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n      return ;;\n";
  }
  if (!files.empty()) {
    script += "    " + files + ")\n      compopt -o filenames 2>/dev/null\n"
              "      mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n      return ;;\n";
  }
  // Returns with COMPREPLY empty: a free value has no candidates, and option names must not be
  // offered in its place.
  if (!others.empty()) script += "    " + others + ")\n      return ;;\n";
  script +=
      "  esac\n"
      "  case $cur in\n"
      "    --*=*) return ;;\n"
      "    -*)\n"
      "      mapfile -t COMPREPLY < <(compgen -W " + Quoted(words, false) + " -- \"$cur\")\n"
      "      return ;;\n"
      "  esac\n"
      "  # Textures and the folders that hold them.\n"
      "  compopt -o filenames 2>/dev/null\n"
      "  mapfile -t COMPREPLY < <(compgen -d -- \"$cur\"; compgen -f -X '!*.[aA][cC][eE]' -- \"$cur\")\n"
      "}\n"
      "complete -F _dideroz dideroz\n";
  return script;
}

std::string Zsh(const std::vector<BatchOptionEntry>& table) {
  std::string script =
      "#compdef dideroz\n"
      "# zsh completion for dideroz (made by dideroz --completion zsh)\n"
      "_arguments -s -S \\\n";
  for (const BatchOptionEntry& entry : table) {
    std::vector<std::string> names;
    for (const std::string& name : entry.shortNames) names.push_back("-" + name);
    for (const std::string& name : entry.longNames) names.push_back("--" + name);
    std::string action;
    if (!entry.value.empty()) {
      // Two colons mark the value as optional, one as required. DIR gives ":DIR:_files -/"; a
      // value of another kind has an empty action, so nothing is completed for it.
      action = (entry.optionalValue ? "::" : ":") + entry.value + ":" +
               (TakesFolder(entry) ? "_files -/" : TakesFile(entry) ? "_files" : "");
    }
    // Once one spelling is on the line, zsh stops offering any name in this list, which holds all
    // spellings of the entry.
    std::string exclusion = "(";
    for (const std::string& name : names) exclusion += (exclusion.size() > 1 ? " " : "") + name;
    exclusion += ")";
    for (const std::string& name : names) {
      std::string pattern = name;
      if (!entry.value.empty()) {
        if (entry.optionalValue) {
          // "=-" takes the value only in the same word after "=". Below, "=" also allows the next
          // word, and "+" allows it directly after a short name or in the next word.
          pattern += "=-";
        } else {
          pattern += name.starts_with("--") ? "=" : "+";
        }
      }
      const std::string text = exclusion + pattern + "[" + ZshText(Short(entry.description)) + "]" + action;
      script += "  " + Quoted(text, false) + " \\\n";
    }
  }
  // The last argument has no trailing backslash, which ends the command that every line before it
  // continues.
  script += "  '*:texture or folder:_files'\n";
  return script;
}

std::string Fish(const std::vector<BatchOptionEntry>& table) {
  std::string script = "# fish completion for dideroz (made by dideroz --completion fish)\n";
  for (const BatchOptionEntry& entry : table) {
    std::string line = "complete -c dideroz";
    for (const std::string& name : entry.shortNames) line += " -s " + name;
    for (const std::string& name : entry.longNames) line += " -l " + name;
    // An optional value gets no flag, so fish does not treat the next word as its value.
    if (!entry.value.empty() && !entry.optionalValue) {
      if (TakesFolder(entry)) {
        line += " -x -a '(__fish_complete_directories (commandline -ct))'";
      } else if (TakesFile(entry)) {
        line += " -r -F";
      } else {
        // -x requires a value and suppresses file names, so fish suggests nothing here.
        line += " -x";
      }
    }
    line += " -d " + Quoted(Short(entry.description), true);
    script += line + "\n";
  }
  return script;
}

}  // namespace

// The shell's name must match exactly; any other gives an empty string.
std::string CompletionScript(const std::string& shell) {
  const std::vector<BatchOptionEntry> table = BatchOptionTable();
  if (shell == "bash") return Bash(table);
  if (shell == "zsh") return Zsh(table);
  if (shell == "fish") return Fish(table);
  return {};
}

}  // namespace dideroz
