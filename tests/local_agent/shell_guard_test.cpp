/*
 * Checks the rules that decide whether a shell command may run in restricted mode. Nothing is
 * executed: check_shell_command takes the command text and the project's own check commands and
 * returns either no value, meaning it may run, or the refusal text. The tables run from white
 * space and the list of commands to chaining characters, then to the arguments of git, and finally
 * to quoting. Since the exact refusal is compared, a command refused for the wrong reason fails as
 * well.
 */
#include "local_agent/shell_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvex::local_agent {
namespace {

// Taken from the header, so rewording that message needs no change here; the text in not_allowed
// is spelled out and must be kept in step by hand.
const std::string kChained(kChainingRefusal);

// The word is the command's first one when the command is not on the list, as "npm" for "npm
// testing". When a listed git command has an argument that is not accepted, it is that argument,
// as "--output=/tmp/x".
std::string not_allowed(const std::string& word) {
  return "`" + word +
         "` isn't on the allowed list for this mode. You can run builds, tests, linters and read-only git "
         "(git status/diff/log/show). For anything else, ask the person to switch this thread to Full access.";
}

struct GuardCase {
  std::string command;
  std::vector<std::string> allowed;    // the run's check command, when it has one
  std::optional<std::string> refusal;  // none: the command may run
};

void expect_guard(const std::vector<GuardCase>& cases) {
  // Prints the command on failure, as the cases of a table share this one line.
  for (const auto& c : cases) EXPECT_EQ(check_shell_command(c.command, c.allowed), c.refusal) << c.command;
}

TEST(ShellGuard, NormalisesWhiteSpaceAndMatchesWholeWords) {
  EXPECT_EQ(normalize_command("  npm   test \t -- --watch=false\n"), "npm test -- --watch=false");
  // The no-break space and the ideographic space separate words too and come out as plain spaces.
  EXPECT_EQ(normalize_command("cargo\xc2\xa0test\xe3\x80\x80x"), "cargo test x");
  EXPECT_EQ(normalize_command(" \t "), "");
  EXPECT_TRUE(matches_command_prefix("npm test", "npm test"));
  EXPECT_TRUE(matches_command_prefix("npm test -- --ci", "npm test"));
  // A prefix must end where a word ends: "npm testing" starts with the same letters as "npm test"
  // but is another command.
  EXPECT_FALSE(matches_command_prefix("npm testing", "npm test"));
  EXPECT_FALSE(matches_command_prefix("npm", "npm test"));
}

TEST(ShellGuard, RestrictedAdmitsOnePlainCommandFromTheList) {
  // The list is matched from the first word on, so an option placed before the subcommand, as in
  // "git -c core.pager=sh status", keeps "git status" from matching. White space alone is reported
  // as no command, even when it contains a line break.
  expect_guard({
      {"npm test", {}, std::nullopt},
      {"  npm   test  -- --watch=false", {}, std::nullopt},
      {"cargo\xc2\xa0test", {}, std::nullopt},  // a non-breaking space separates words too
      {"python3 -m pytest -q tests/unit", {}, std::nullopt},
      {"git status", {}, std::nullopt},
      {"git log --oneline -n 20 main..feature", {}, std::nullopt},
      {"git diff --staged -- src/app.ts", {}, std::nullopt},
      {"git show HEAD~1 --stat", {}, std::nullopt},
      {"git branch", {}, std::nullopt},
      {"git branch -a -vv --list", {}, std::nullopt},
      {"npm testing", {}, not_allowed("npm")},
      {"rm -rf dist", {}, not_allowed("rm")},
      {"gitstatus", {}, not_allowed("gitstatus")},
      {"git commit -am wip", {}, not_allowed("git")},
      {"git -c core.pager=sh status", {}, not_allowed("git")},
      {"", {}, "No command given."},
      {" \n ", {}, "No command given."},
  });
}

TEST(ShellGuard, RestrictedRefusesChainingPipesRedirectionAndSubstitution) {
  std::vector<GuardCase> cases;
  // The line break has to be noticed before white space is collapsed: "git status\nrm x" would
  // otherwise become "git status rm x" and look like a single git command. The command
  // substitution also gets the chaining refusal, not the one for variables.
  for (std::string command :
       {"git status; rm x", "git log | head", "echo hi > f", "git status\nrm x", "cargo test $(whoami)",
        "npm test && rm -rf /", "npm test &", "npm test < input", "npm test `id`", "git status\r", "make test 2>&1"})
    cases.push_back({command, {}, kChained});
  expect_guard(cases);
}

TEST(ShellGuard, RestrictedRunsTheProjectsCheckCommandVerbatimOnly) {
  const std::vector<std::string> check{"./scripts/check.sh --fast"};
  // Unlike the built-in list, a check command is matched as a whole and not as a prefix: leaving
  // out --fast or adding --all is refused. Differences in spacing do not matter, as both spellings
  // normalise to the same text.
  expect_guard({
      {"./scripts/check.sh --fast", check, std::nullopt},
      {"  ./scripts/check.sh    --fast ", check, std::nullopt},
      {"./scripts/check.sh", check, not_allowed("./scripts/check.sh")},
      {"./scripts/check.sh --fast --all", check, not_allowed("./scripts/check.sh")},
      {"npm test", check, std::nullopt},
      // The character rule comes first, even for the project's own check command.
      {"npm run lint && npm test", {"npm run lint && npm test"}, kChained},
  });
}

TEST(ShellGuard, RestrictedGitCannotWriteFilesReadOutsideOrRunProgramsOfTheRepository) {
  // The refusal names the first argument that is not accepted. Git takes shortened long options
  // and joined short ones, so "--outp=" and "-vd" must be caught as well as the full spellings.
  // For "git branch" a bare name is enough to be refused, because it would create a branch.
  expect_guard({
      {"git log --output=/tmp/x", {}, not_allowed("--output=/tmp/x")},
      {"git log -1 --format=%x65cho%x20pwned --output=/home/me/.profile",
       {},
       not_allowed("--output=/home/me/.profile")},
      {"git show --output-directory=x", {}, not_allowed("--output-directory=x")},
      {"git diff --outp=/tmp/x", {}, not_allowed("--outp=/tmp/x")},  // an abbreviation git may accept
      {"git diff --no-index /etc/passwd /dev/null", {}, not_allowed("--no-index")},
      {"git diff /etc/passwd /dev/null", {}, not_allowed("/etc/passwd")},  // outside paths imply --no-index
      {"git diff -- ../other/secret", {}, not_allowed("../other/secret")},
      {"git diff ~/notes.txt x", {}, not_allowed("~/notes.txt")},
      {"git blame --contents /etc/shadow README.md", {}, not_allowed("--contents")},
      {"git blame --contents=/etc/shadow README.md", {}, not_allowed("--contents=/etc/shadow")},
      {"git log -p --ext-diff", {}, not_allowed("--ext-diff")},
      {"git diff --textconv", {}, not_allowed("--textconv")},
      // `git branch` lists; it never creates, deletes, renames, moves or re-points a branch.
      {"git branch -D main", {}, not_allowed("-D")},
      {"git branch -vd main", {}, not_allowed("-vd")},
      {"git branch -uorigin/main", {}, not_allowed("-uorigin/main")},
      {"git branch --delete old", {}, not_allowed("--delete")},
      {"git branch --del old", {}, not_allowed("--del")},
      {"git branch --set-upstream-to=origin/main", {}, not_allowed("--set-upstream-to=origin/main")},
      {"git branch --edit-description", {}, not_allowed("--edit-description")},
      {"git branch new-feature", {}, not_allowed("new-feature")},
      // A project's own check command is the person's choice and runs as written.
      {"git diff --output=report.txt", {"git diff --output=report.txt"}, std::nullopt},
  });
}

TEST(ShellGuard, RestrictedGitIsJudgedOnTheWordsTheShellPassesNotOnHowTheyAreQuoted) {
  const std::string expansion(kExpansionRefusal);
  // Quotes and backslashes are resolved before the words are judged, and the refusal shows the
  // result: --outp""ut=/outside/x is reported as --output=/outside/x. Variables are refused for
  // npm too, since their value is not in the text. An unclosed quote has its own refusal, because
  // the words cannot be told apart without its end.
  expect_guard({
      {"git log '--output=/outside/x'", {}, not_allowed("--output=/outside/x")},
      {"git log --outp\"\"ut=/outside/x", {}, not_allowed("--output=/outside/x")},
      {"git log \"--out\"put=/outside/x", {}, not_allowed("--output=/outside/x")},
      {"git log \\--output=/outside/x", {}, not_allowed("--output=/outside/x")},
      {"git diff '--no-index' '/outside/secret' a.txt", {}, not_allowed("--no-index")},
      {"git blame '--contents' '/outside/secret' a.txt", {}, not_allowed("--contents")},
      {"git diff \"/etc/hostname\" \"/dev/null\"", {}, not_allowed("/etc/hostname")},
      {"git diff -- \"..\"/other/secret", {}, not_allowed("../other/secret")},
      {"git branch \"-D\" main", {}, not_allowed("-D")},
      {"git branch 'new-feature'", {}, not_allowed("new-feature")},
      // Values only the shell knows: variables, and bash's own quoting forms.
      {"git log ${IFS}--output=/outside/x", {}, expansion},
      {"git log $IFS--output=/outside/x", {}, expansion},
      {"git diff \"$HOME/.ssh/id_rsa\" a.txt", {}, expansion},
      {"git log $'\\x2d\\x2doutput=/outside/x'", {}, expansion},
      {"npm test -- $TESTS", {}, expansion},
      // File-name patterns and bash's brace lists become words the text does not show: ".*"
      // matches "..", and a file the agent wrote could be named like an option.
      {"git diff .* a.txt", {}, not_allowed(".*")},
      {"git diff --no-ind?x", {}, not_allowed("--no-ind?x")},
      {"git log {--output=/outside/x,-1}", {}, not_allowed("{--output=/outside/x,-1}")},
      {"git log {--output=/outside/x,}", {}, not_allowed("{--output=/outside/x,}")},
      {"git log \"--output=/outside/x", {}, std::string(kUnclosedQuoteRefusal)},
      {"npm test -- 'a b", {}, std::string(kUnclosedQuoteRefusal)},
  });
}

TEST(ShellGuard, RestrictedKeepsOrdinaryQuotingWorking) {
  // The counterpart to the table above, where similar characters are harmless because of their
  // place. HEAD@{1} has no comma, so bash does not expand the braces. A quoted pattern reaches git
  // as written instead of turning into file names. In "git branch # just list them" the shell
  // drops the comment, so its words are not taken for branch names. A dollar sign is literal
  // inside single quotes, after a backslash or right before the closing quote.
  expect_guard({
      {"git log --grep \"fix: a b\" -n 5", {}, std::nullopt},
      {"git log --author='Ann Lee' --format=\"%h %s\"", {}, std::nullopt},
      {"git log -- '*.ts' \"src/[ab].c\"", {}, std::nullopt},  // quoted patterns are git's own pathspecs
      {"git show HEAD@{1} --stat", {}, std::nullopt},
      {"git diff \"src/a file.ts\"", {}, std::nullopt},
      {"git branch # just list them", {}, std::nullopt},
      {"npx vitest run -t \"adds two numbers\"", {}, std::nullopt},
      {"npm test -- --grep 'costs $5' \"price \\$5\" \"ends with$\"", {}, std::nullopt},
      {"npx eslint src/*.ts", {}, std::nullopt},  // patterns are judged only where git reads them
      // Commands off the list stay refused for what they are, not for their quotes.
      {"git commit -m \"fix: a b\"", {}, not_allowed("git")},
      {"grep \"foo bar\" a.txt", {}, not_allowed("grep")},
      // The project's own check command runs as written, variables included.
      {"./check.sh \"$CI\"", {"./check.sh \"$CI\""}, std::nullopt},
  });
}

}  // namespace
}  // namespace halvex::local_agent
