// orvilen-run: replays a session file, or runs one made from options, frames back to back, and
// writes the guiding CSV, a summary and on request the session.  Exit 0 when it ran, 1 when a
// step failed as it would have in the window, 2 for bad options or a bad file, 3 when an output
// could not be written, 130 and 143 when SIGINT or SIGTERM ended it.
// This file: the options declared with their help, read and checked, and the signals caught.
#include <signal.h>
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cliwords.h"
#include "labopts.h"
#include "orvilen/i18n.h"
#include "runner.h"

using namespace orvilen;
using namespace orvilen::run;

int main(int argc, char** argv) {
  // The locale's language for every text below, CLI11's own among them.
  StartTranslation();
  CLI::App app{Tr("Replays an Orvilen session, or runs one from options, without the window.")};
  app.formatter(std::make_shared<TCliFormatter>());
  app.failure_message([](const CLI::App* from, const CLI::Error& e) {
    return std::string("orvilen-run: ") + CliErrorText(*from, e) + "\n" +
           Tr("Run with --help for the options.") + "\n";
  });
  app.set_help_flag("-h,--help", Tr("Print this help message and exit"));
  app.set_version_flag("--version", std::string("orvilen-run ") + ORVILEN_VERSION,
                       Tr("Display program version information and exit"));
  app.footer(
      Tr("Exit status: 0 the run ran; 1 a step failed as it would in the window (its message and "
         "frame on standard error); 2 bad options or a bad session file; 3 an output could not be "
         "written; 130 and 143 interrupted by SIGINT or SIGTERM (the outputs hold what ran)."));
  TOptions o;
  app.add_option("session", o.Session, Tr("A session file to replay"))
      ->check(CLI::ExistingFile)
      ->type_name("SESSION");
  std::vector<CLI::Option*> made;
  // An option for every box of the table that has one, in the table's order.
  for (const TControlDesign& d : ControlDesigns()) {
    if (d.Option.empty()) continue;
    const std::string help =
        Say(Tr("%1; %2 (default %3)"),
            {Tr(d.Meaning), Range(d), d.Default ? Decimal(*d.Default) : Tr("empty")});
    made.push_back(
        app.add_option(std::string(d.Option), o.BoxText[static_cast<size_t>(d.Control)], help)
            ->type_name("N"));
  }
  made.push_back(app.add_option("--seed", o.SeedText,
                                Tr("The seed Start draws, a whole number from 0 to 4294967295 "
                                   "(default 1)"))
                     ->type_name("N"));
  made.push_back(app.add_option("--frames", o.FramesText,
                                Tr("Frames to run, from 0 to 9223372036854775807 (default 1000)"))
                     ->type_name("N"));
  made.push_back(app.add_option("--capture-at", o.CaptureText,
                                Tr("Capture after this frame, from 0 (before the first) to the "
                                   "number of frames (after the last)"))
                     ->type_name("F"));
  made.push_back(app.add_option("--hold", o.HoldText,
                                Tr("The capture's hold point X Y in the camera image, pixels "
                                   "(«hold_h», «hold_v»; default: the star nearest its middle)"))
                     ->expected(2)
                     ->type_name("X Y"));
  AddLabOptions(app, o.Lab, made);
  app.add_option("--csv", o.Csv,
                 Tr("Write the guiding CSV of every frame of every Start here (- for standard "
                    "output)"))
      ->type_name("FILE");
  app.add_option("--summary", o.Summary,
                 Tr("Write the summary here (default -, standard output; none for none)"))
      ->type_name("FILE");
  app.add_option("--format", o.Format, Tr("The summary as text or json"))
      ->check(CLI::IsMember({"text", "json"}));
  app.add_option("--save-session", o.SaveSession, Tr("Write the session, to open in the window"))
      ->type_name("FILE");
  app.add_flag("--sums", o.Sums,
               Tr("Record the pictures' hashes of every frame (up to 1048576 frames) in the "
                  "saved session"));
  app.add_flag("--no-fps", o.NoFps, Tr("Leave the frames per second out of the text summary"));
  app.add_flag("--draw-all", o.DrawAll,
               Tr("Draw every picture of every frame, as the window does, even when none is "
                  "asked for (slower; the outputs are the same)"));
  auto* progress = app.add_flag("--progress", o.Progress,
                                Tr("Show progress on standard error even when it is not a "
                                   "terminal (runs over a second)"));
  app.add_flag("--quiet", o.Quiet, Tr("Show no progress"))->excludes(progress);
  TOutputs outs;
  try {
    app.parse(argc, argv);
    CheckValues(o, app, made);
    outs = PlanOutputs(o, app);
    o.LabSettings = LabSettingsFromOptions(o.Lab, app);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);  // its message, through the failure message above
    return kBadInput;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvilen-run: %s\n%s\n", e.what(), Tr("Run with --help for the options."));
    return kBadInput;
  }
  // A write to a closed pipe is a failed write, reported, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESETHAND;  // a second one ends it at once
  sigemptyset(&action.sa_mask);
  // A signal ignored when the run began (a background job's SIGINT) stays ignored.
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction was {};
    if (sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  try {
    return Run(o, outs);
  } catch (const TWriteFailed& e) {
    for (TOutput* out : outs.All()) out->Abandon();
    std::fprintf(stderr, "orvilen-run: %s\n", e.what());
    return kWriteFailed;
  } catch (const std::exception& e) {
    for (TOutput* out : outs.All()) out->Abandon();
    std::fprintf(stderr, "orvilen-run: %s\n", e.what());
    return kBadInput;
  }
}
