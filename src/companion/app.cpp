// The command line of tenants-file: every command added, the line parsed, the one chosen run.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "subcommands.h"
#include "cli/help_text.h"
#include "base/i18n.h"
#include "shell.h"

namespace {

const char* const kExitStatus =
    N_("Exit status: 0 all went well, 1 a problem with the data or a file, 2 a wrong command line.");

}  // namespace

int RunCompanion(int argc, const char* const* argv) {
  CLI::App app(_("Reads and writes the register files of the tenants program from the shell."),
               "tenants-file");
  i18n::TranslateHelp(app);
  app.set_version_flag("--version", "tenants-file " TENANTS_VERSION,
                       _("Display program version information and exit"));
  app.require_subcommand(1);
  app.footer(std::string(_("FILE may be - for standard input. Texts are printed in UTF-8; register and receipt\n"
                           "files keep their own bytes (code page 866).\n"
                           "'tenants-file COMMAND --help' tells more of each command.")) +
             "\n\n" + _(kExitStatus));

  const std::vector<Command> commands = {
      AddListCommand(app),
      AddShowCommand(app),
      AddExportCommand(app),
      AddImportCommand(app),
      AddSetCommand(app),
      AddReceiptsCommand(app),
      AddCheckCommand(app),
      AddStatsCommand(app),
      AddReportCommand(app),
      AddPrintCommand(app),
      AddCopyCommand(app),
      AddServerCommand(app),
  };
  for (const Command& c : commands) c.app->footer(c.app->get_footer() + "\n\n" + _(kExitStatus));
  i18n::TranslateCommandsHelp(app);

  // a word that names no command is told as such, not as a missing command
  const Command* named = nullptr;
  if (argc > 1 && argv[1][0] != '-') {
    for (const Command& c : commands)
      if (c.app->get_name() == argv[1]) named = &c;
    if (named == nullptr) {
      const std::string line = i18n::Format(_("'%s' is not a command"), {argv[1]});
      std::fprintf(stderr, "tenants-file: %s\n%s\n", line.c_str(), _("Try 'tenants-file --help'."));
      return kUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // --help or --version, on standard output
  } catch (const CLI::ParseError& e) {
    // a command's wrong line points to that command's help, which names what it takes
    std::fprintf(stderr, "tenants-file: %s\n%s\n", i18n::ParseErrorText(e, app).c_str(),
                 named == nullptr ? _("Try 'tenants-file --help'.")
                                  : CommandHelpHint(named->app->get_name()).c_str());
    return kUsage;
  }
  for (const Command& c : commands) {
    if (!c.app->parsed()) continue;
    const int status = c.run();
    // output that could not be written (a full disk, a closed descriptor) is no success
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      // a reader that stopped reading (`| head`) needs no message
      if (errno == EPIPE) return kDataProblem;
      Fail(_("standard output"), ErrnoText());
      return kDataProblem;
    }
    return status;
  }
  return kUsage;
}
