// orvilen-run's command line read: the values checked, the outputs planned, the run they make.
#include <charconv>
#include <limits>

#include "runner.h"

namespace orvilen::run {

std::string Decimal(int64_t v) {
  return std::to_string(v);
}

namespace {

// A whole number in [low, high], or a message that gives the range in words.
int64_t Whole(const std::string& option, const std::string& text, int64_t low, int64_t high) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars skips no spaces and takes no leading plus, and it stops at the first character it
  // cannot use, so the end test is what refuses "12x". A number past 64 bits, such as
  // 9223372036854775808, comes back as an error before the range is looked at.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
      value > high)
    throw TBadOption(Say(Tr("%1: \"%2\" is not a whole number from %3 to %4"),
                         {option, text, Decimal(low), Decimal(high)}));
  return value;
}

}  // namespace

TSession SessionFromOptions(const TOptions& o) {
  TSession session;
  for (size_t i = 0; i < o.Box.size(); ++i)
    if (o.Box[i]) session.Boxes.Committed[i] = *o.Box[i];
  TSessionEvent start;
  start.Action = TSessionAction::Start;
  // Copied after the loop, so that the start event carries the boxes set by options, with the
  // session's own values for the rest.
  start.Boxes = session.Boxes;
  start.Seed = o.Seed.value_or(1);
  session.Events.push_back(start);
  session.Frames = o.Frames;
  session.Lab = o.LabSettings;
  return session;
}

// Making a TOutput checks its path but creates no file, so a clash found below leaves the disk as
// it was.
TOutputs PlanOutputs(const TOptions& o, const CLI::App& app) {
  TOutputs outs;
  if (app.count("--csv")) outs.Csv = std::make_unique<TOutput>("--csv", o.Csv);
  if (app.count("--save-session"))
    outs.Session = std::make_unique<TOutput>("--save-session", o.SaveSession);
  if (o.Summary != "none") outs.Summary = std::make_unique<TOutput>("--summary", o.Summary);
  const auto all = outs.All();
  const TFileIdentity standard = IdentityOf("/dev/fd/1");
  for (size_t i = 0; i < all.size(); ++i) {
    // An output written in place renames nothing over its target, so it can displace no other
    // output's file.
    if (all[i]->InPlace()) continue;
    // Standard output's own file, renamed over while another output writes to it, would lose
    // what standard output gets.
    if (standard.Exists && all[i]->Identity() == standard)
      for (const TOutput* other : all)
        if (other->IsStandardOutput())
          throw TBadOption(
              Say(Tr("%1 and %2 name the same file"), {other->Option(), all[i]->Option()}));
    if (!o.Session.empty() && all[i]->Identity() == IdentityOf(o.Session))
      throw TBadOption(Say(Tr("%1: %2 is the session being read"), {all[i]->Option(), o.Session}));
    // Looking back at earlier outputs compares each pair once. Files that exist match by device
    // and inode, others by resolved path, so a.csv and ./a.csv clash even before either exists.
    for (size_t k = 0; k < i; ++k)
      if (!all[k]->InPlace() && all[k]->Identity() == all[i]->Identity())
        throw TBadOption(
            Say(Tr("%1 and %2 name the same file"), {all[k]->Option(), all[i]->Option()}));
  }
  return outs;
}

std::string Range(const TControlDesign&) {
  return Tr("a whole number (64 bits)");
}

void CheckValues(TOptions& o, const CLI::App& app, const std::vector<CLI::Option*>& made) {
  if (!o.Session.empty())
    for (const CLI::Option* option : made)
      if (option->count() > 0)
        throw TBadOption(Say(Tr("%1: a session replays as it was recorded, without run options"),
                             {option->get_name()}));
  for (const TControlDesign& d : ControlDesigns()) {
    const std::string option(d.Option);
    // An absent option leaves its box unset, and SessionFromOptions then keeps the session's
    // value.
    if (option.empty() || app.count(option) == 0) continue;
    const size_t i = static_cast<size_t>(d.Control);
    o.Box[i] = Whole(option, o.BoxText[i], kMin64, kMax64);
  }
  if (app.count("--seed"))
    o.Seed =
        static_cast<uint32_t>(Whole("--seed", o.SeedText, 0, std::numeric_limits<uint32_t>::max()));
  // Must come before --capture-at, whose upper limit it sets: with 100 frames, 100 is accepted and
  // 101 refused. The text is checked even when the option is absent, so its default has to pass
  // too.
  o.Frames = Whole("--frames", o.FramesText, 0, kMax64);
  if (app.count("--capture-at")) o.CaptureAt = Whole("--capture-at", o.CaptureText, 0, o.Frames);
  if (!o.HoldText.empty()) {
    if (!o.CaptureAt) throw TBadOption(Tr("--hold needs --capture-at"));
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(),
                      hi = std::numeric_limits<int32_t>::max();
    // The 32-bit limits let the casts keep the value: 2147483648 is refused, not wrapped. HoldText
    // must hold two entries whenever it is not empty.
    o.Hold = std::array<int32_t, 2>{static_cast<int32_t>(Whole("--hold", o.HoldText[0], lo, hi)),
                                    static_cast<int32_t>(Whole("--hold", o.HoldText[1], lo, hi))};
  }
}

}  // namespace orvilen::run
