/*
 * Stores a session as text with one JSON object per line: a header, then events and frame hashes
 * in frame order, then a closing line with the number of frames. TReader takes one line at a time
 * into Text_, parses it and fills the session, throwing on the first thing it does not accept.
 * Line_ advances with each line taken; failures report it, and stored events and hashes keep it
 * for errors found during playback. Writing merges the separate event and hash lists back into one
 * stream, so the key lists on both sides have to change together.
 */
#include "orvilen/sessionfile.h"

#include "orvilen/i18n.h"

#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lab/labjson.h"

namespace orvilen {

namespace {

using TJson = nlohmann::ordered_json;

constexpr std::string_view kVersionKey = "orvilen_session";

struct TActionName {
  TSessionAction Action;
  std::string_view Name;
};
// Writing and reading share this table, so changing a name makes files that hold the old one
// unreadable.
constexpr TActionName kActions[] = {
    {TSessionAction::Start, "start"},
    {TSessionAction::Stop, "stop"},
    {TSessionAction::Capture, "capture"},
    {TSessionAction::Click, "click"},
    {TSessionAction::Box, "box"},
    {TSessionAction::Bar, "bar"},
    {TSessionAction::Hold, "hold"},
    {TSessionAction::Background, "background"},
    {TSessionAction::Cancelled, "cancelled"},
};

std::string_view ActionName(TSessionAction action) {
  for (const auto& a : kActions)
    if (a.Action == action) return a.Name;
  // Reached just for an action missing from the table; the reader would refuse such a line as an
  // unknown action.
  return "?";
}

// Pads to 16 lowercase digits, so 255 becomes 00000000000000ff, the exact form the reader insists
// on. The 17th byte is the terminator.
std::string Hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

// An empty box is written as null and not left out, because the reader gives a box that is not
// named its default.
TJson BoxesJson(const std::array<std::optional<int64_t>, kControlCount>& values) {
  TJson boxes = TJson::object();
  for (int i = 0; i < kControlCount; ++i) {
    const auto& value = values[static_cast<size_t>(i)];
    const std::string name(ControlName(static_cast<TControl>(i)));
    boxes[name] = value ? TJson(*value) : TJson(nullptr);
  }
  return boxes;
}

// Writes for each action the fields that Event accepts for it. A key added here without adding it
// to the matching Keys call there makes the whole file unreadable.
TJson EventJson(const TSessionEvent& e) {
  TJson line = TJson::object();
  line["f"] = e.Frame;
  line["action"] = std::string(ActionName(e.Action));
  switch (e.Action) {
    case TSessionAction::Start: {
      line["seed"] = e.Seed ? TJson(*e.Seed) : TJson(nullptr);
      line["boxes"] = BoxesJson(e.Boxes.Committed);
      TJson typing = TJson::object();
      // Typed holds an optional inside an optional: the outer one is set when the edited value
      // differs from the committed one, and the inner one is empty when the box was emptied. So an
      // emptied box is written as null, and a box not being edited is left out.
      for (int i = 0; i < kControlCount; ++i)
        if (const auto& typed = e.Boxes.Typed[static_cast<size_t>(i)])
          typing[std::string(ControlName(static_cast<TControl>(i)))] =
              *typed ? TJson(**typed) : TJson(nullptr);
      if (!typing.empty()) line["typing"] = typing;
      break;
    }
    case TSessionAction::Box:
      line["box"] = std::string(ControlName(e.Control));
      line["value"] = e.Value ? TJson(*e.Value) : TJson(nullptr);
      break;
    case TSessionAction::Bar:
      // The file holds the enum value plus 1, so 0 is written as 1; Event subtracts it again.
      line["bar"] = static_cast<int>(e.Bar) + 1;
      line["position"] = e.Position;
      break;
    case TSessionAction::Hold:
      line["x"] = e.X;
      line["y"] = e.Y;
      break;
    case TSessionAction::Background:
      line["color"] = e.Color;
      line["face"] = e.Face;
      break;
    default:
      break;
  }
  return line;
}

// --- Reading.

class TReader {
 public:
  TReader(std::istream& in, const std::string& name, size_t eventCap)
      : In_(*in.rdbuf()), Name_(name), EventCap_(eventCap) {}

  // After the header, the keys decide what a line is: "end" closes the run, "sums" marks a set of
  // hashes, and whatever remains is taken as an event.
  TSession Read() {
    TSession session;
    if (!NextLine()) {
      Line_ = 1;
      Fail(Tr("the file is empty"));
    }
    ReadHeader(Parse(), session);
    bool ended = false;
    // Events and hashes share one order through last: a frame may repeat but not go back. The
    // hashes are also held to lastCheck, which must grow with each set.
    int64_t last = 0, lastCheck = 0;
    while (NextLine()) {
      // Even an empty line after the closing one is refused.
      if (ended) Fail(Tr("a line after the last one"));
      const TJson line = Parse();
      if (line.contains("end")) {
        Keys(line, {"end"});
        session.Frames = Integer(line, "end", 0, std::numeric_limits<int64_t>::max());
        // Equality is allowed, since events may follow the last frame: a run of 10 frames may hold
        // an event at frame 10 but not at 11.
        if (session.Frames < last) Fail(Tr("the run ends before its last line's frame"));
        ended = true;
        continue;
      }
      const int64_t frame = Integer(line, "f", 0, std::numeric_limits<int64_t>::max());
      if (frame < last)
        Fail(Subst(Tr("frame %1 comes after frame %2"),
                   {std::to_string(frame), std::to_string(last)}));
      last = frame;
      if (line.contains("sums")) {
        Keys(line, {"f", "sums"});
        if (frame < 1) Fail(Tr("frame hashes need a frame from 1"));
        // The player waits for the check of its next frame. A second set for a frame already
        // passed would never match, and no later check would be reached.
        if (frame <= lastCheck)
          Fail(Subst(Tr("a second set of hashes for frame %1"), {std::to_string(frame)}));
        lastCheck = frame;
        // Tested before the hashes are parsed and stored, so the list cannot grow past the cap.
        if (session.Checks.size() >= kSessionCheckCap)
          Fail(Subst(Tr("more than %1 hash lines: a session holds the hashes of no more frames"),
                     {std::to_string(kSessionCheckCap)}));
        session.Checks.push_back({frame, Sums(line.at("sums")), Line_});
        continue;
      }
      if (session.Events.size() >= EventCap_)
        Fail(
            Subst(Tr("more than %1 events: a session holds no more"), {std::to_string(EventCap_)}));
      session.Events.push_back(Event(line, frame));
    }
    // This catches a file cut between two lines; NextLine catches one cut inside a line.
    if (!ended)
      Fail(Tr("the file is cut short: its last line, with the number of frames, is missing"));
    return session;
  }

 private:
  // The -1 takes the place where the player passes a frame number: a reading error has a line but
  // no frame. Being noreturn, it lets Control end in a call to it without returning a value.
  [[noreturn]] void Fail(const std::string& what) const {
    throw TSessionError(Line_, -1, Name_ + ":" + std::to_string(Line_) + ": " + what);
  }
  [[noreturn]] void Missing(std::string_view key) const {
    Fail(Subst(Tr("\"%1\" is missing"), {key}));
  }

  // The next line into Text_, without its end; false at the end of the file.
  bool NextLine() {
    Text_.clear();
    // Looks without consuming, so a file that stops right after its last newline ends here and no
    // extra line is counted.
    int c = In_.sgetc();
    if (c == std::char_traits<char>::eof()) return false;
    ++Line_;
    for (;;) {
      c = In_.sbumpc();
      if (c == std::char_traits<char>::eof())
        Fail(Tr("the line is cut short: the file ends inside it"));
      if (c == '\n') break;
      // Checked before the byte is stored, so Text_ stays within the cap. A carriage return counts
      // towards it, since it is removed only afterwards.
      if (Text_.size() >= kSessionLineCap)
        Fail(Subst(Tr("the line is longer than %1 bytes"), {std::to_string(kSessionLineCap)}));
      Text_.push_back(static_cast<char>(c));
    }
    // Accepts Windows line ends. One carriage return is dropped, and another before it would stay
    // in the text.
    if (!Text_.empty() && Text_.back() == '\r') Text_.pop_back();
    return true;
  }

  TJson Parse() const {
    if (Text_.empty()) Fail(Tr("an empty line"));
    // A key given twice in one object is refused: which of the two counts would be a guess.
    std::vector<std::vector<std::string>> keys;
    // Holds the first repeated key. It is reported only after parsing, so text that is also
    // malformed is reported as not JSON.
    std::string twice;
    // Keeps one list of keys per open object, so the same key in two different objects, nested or
    // side by side, is no repeat.
    const auto callback = [&](int, TJson::parse_event_t event, TJson& parsed) {
      if (event == TJson::parse_event_t::object_start) {
        keys.emplace_back();
      } else if (event == TJson::parse_event_t::object_end) {
        if (!keys.empty()) keys.pop_back();
      } else if (event == TJson::parse_event_t::key && !keys.empty() && twice.empty()) {
        const std::string key = parsed.get<std::string>();
        for (const std::string& k : keys.back())
          if (k == key) twice = key;
        keys.back().push_back(key);
      }
      // True keeps the parsed value; false would drop it from the result.
      return true;
    };
    // With exceptions turned off, a syntax error gives a discarded value, which can then be
    // reported with the file name and line.
    TJson json = TJson::parse(Text_, callback, false);
    if (json.is_discarded()) Fail(Tr("not JSON"));
    if (!twice.empty()) Fail(Subst(Tr("the key \"%1\" is given twice"), {twice}));
    if (!json.is_object()) Fail(Tr("not a JSON object"));
    return json;
  }

  template <typename TNames>
  void KeysOf(const TJson& object, const TNames& known) const {
    // Finds keys that are not allowed, such as a misspelt optional one that would otherwise be
    // ignored silently. Required keys that are absent are for the callers to detect.
    for (const auto& [key, value] : object.items()) {
      bool found = false;
      for (std::string_view k : known) found = found || key == k;
      if (!found) Fail(Subst(Tr("unknown key \"%1\""), {key}));
    }
  }
  void Keys(const TJson& object, std::initializer_list<std::string_view> known) const {
    KeysOf(object, known);
  }

  int64_t Integer(const TJson& object, const std::string& key, int64_t low, int64_t high) const {
    if (!object.contains(key)) Missing(key);
    return IntegerValue(object.at(key), key, low, high);
  }

  int64_t IntegerValue(const TJson& v, const std::string& key, int64_t low, int64_t high) const {
    // A number written as 1.0 or 1e3 is refused too, because it parses as floating point.
    if (!v.is_number_integer()) Fail(Subst(Tr("\"%1\" is not a whole number"), {key}));
    int64_t value;
    if (v.is_number_unsigned()) {
      const auto u = v.get<uint64_t>();
      // Non-negative numbers are held as unsigned, so 9223372036854775808 would turn negative in
      // the cast and could then pass the check against low and high.
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        Fail(Subst(Tr("\"%1\" is out of range"), {key}));
      value = static_cast<int64_t>(u);
    } else {
      value = v.get<int64_t>();
    }
    if (value < low || value > high)
      Fail(Subst(Tr("\"%1\" is out of range (%2 .. %3)"),
                 {key, std::to_string(low), std::to_string(high)}));
    return value;
  }

  // The limits given to Integer are those of the narrower type, so the cast loses nothing.
  int32_t Int32(const TJson& object, const std::string& key) const {
    return static_cast<int32_t>(Integer(object, key, std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max()));
  }
  uint32_t UInt32(const TJson& object, const std::string& key) const {
    return static_cast<uint32_t>(Integer(object, key, 0, std::numeric_limits<uint32_t>::max()));
  }

  // A null means an empty box. The limits span the whole type, so any whole number that fits in 64
  // signed bits passes.
  std::optional<int64_t> BoxValue(const TJson& v, const std::string& key) const {
    if (v.is_null()) return std::nullopt;
    return IntegerValue(v, key, std::numeric_limits<int64_t>::min(),
                        std::numeric_limits<int64_t>::max());
  }

  TControl Control(const std::string& name) const {
    for (int i = 0; i < kControlCount; ++i)
      if (ControlName(static_cast<TControl>(i)) == name) return static_cast<TControl>(i);
    Fail(Subst(Tr("unknown box \"%1\""), {name}));
  }

  // The boxes by name; one the file does not name, written before that box existed, takes its
  // designed default.
  std::array<std::optional<int64_t>, kControlCount> AllBoxes(const TJson& object,
                                                             const std::string& key) const {
    // A value that is present but not an object gets the same message as a missing one.
    if (!object.contains(key) || !object.at(key).is_object()) Missing(key);
    std::array<std::optional<int64_t>, kControlCount> values{};
    // The defaults go in first and the file's entries overwrite them, so a box given as null ends
    // up empty and not at its default.
    for (const TControlDesign& design : ControlDesigns())
      values[static_cast<size_t>(design.Control)] = design.Default;
    for (const auto& [name, value] : object.at(key).items())
      values[static_cast<size_t>(Control(name))] = BoxValue(value, name);
    return values;
  }

  void ReadHeader(const TJson& line, TSession& session) const {
    if (!line.contains(kVersionKey)) Fail(Tr("not a session file: its first line has no version"));
    const TJson& version = line.at(kVersionKey);
    // Settled before the other keys are looked at, so a file of another version is refused for its
    // version and not for a key unknown here.
    if (!version.is_number_integer() || (version.get<int64_t>() != TSession::kVersion &&
                                         version.get<int64_t>() != TSession::kLabVersion))
      Fail(Subst(Tr("session version %1, this program reads versions %2 and %3"),
                 {version.dump(), std::to_string(TSession::kVersion),
                  std::to_string(TSession::kLabVersion)}));
    // The lab version must hold "lab"; in the other one that key is refused as unknown.
    if (version.get<int64_t>() == TSession::kLabVersion) {
      Keys(line, {kVersionKey, "background", "face", "images", "boxes", "lab"});
      if (!line.contains("lab")) Fail(Tr("\"lab\" is missing"));
      try {
        session.Lab = lab::LabFromJson(line.at("lab"));
      } catch (const std::invalid_argument& e) {
        Fail(e.what());
      }
    } else {
      Keys(line, {kVersionKey, "background", "face", "images", "boxes"});
    }
    session.Background = UInt32(line, "background");
    session.Face = UInt32(line, "face");
    if (!line.contains("images") || !line.at("images").is_array() ||
        line.at("images").size() != kPictureCount)
      Fail(Subst(Tr("\"images\" must hold the sizes of the %1 pictures"),
                 {std::to_string(kPictureCount)}));
    for (size_t i = 0; i < kPictureCount; ++i) {
      const TJson& size = line.at("images").at(i);
      if (!size.is_array() || size.size() != 2) Fail(Tr("an image size is not [width, height]"));
      // Sides run from 0 to the cap, which lets the narrowing cast follow. ResetToSession later
      // sizes the pictures from these numbers without checking them again.
      for (size_t k = 0; k < 2; ++k)
        session.Images[i][k] =
            static_cast<int32_t>(IntegerValue(size.at(k), "images", 0, kSessionImageSideCap));
    }
    // The header carries committed values alone; Typed stays unset, as WriteSession does not store
    // it there.
    session.Boxes.Committed = AllBoxes(line, "boxes");
  }

  TFrameSums Sums(const TJson& sums) const {
    if (!sums.is_object()) Fail(Subst(Tr("\"%1\" is not an object"), {"sums"}));
    std::array<std::string_view, kPictureCount> keys;
    for (size_t i = 0; i < kPictureCount; ++i) keys[i] = kPictures[i].Key;
    KeysOf(sums, keys);
    auto hash = [&](const char* key) {
      if (!sums.contains(key) || !sums.at(key).is_string()) Fail(Subst(Tr("no %1 hash"), {key}));
      const std::string text = sums.at(key).get<std::string>();
      // The form is checked before the conversion because stoull would accept a sign, leading
      // spaces or 0x, and would stop quietly at a bad character. Sixteen hexadecimal digits fit 64
      // bits exactly, so it cannot overflow.
      if (text.size() != 16 || text.find_first_not_of("0123456789abcdef") != std::string::npos)
        Fail(Subst(Tr("the %1 hash is not 16 hexadecimal digits"), {key}));
      return std::stoull(text, nullptr, 16);
    };
    TFrameSums read;
    for (size_t i = 0; i < kPictureCount; ++i) read.Of[i] = hash(kPictures[i].Key);
    return read;
  }

  TSessionEvent Event(const TJson& line, int64_t frame) const {
    TSessionEvent e;
    e.Frame = frame;
    // Kept so that an error during playback can point to the line the event came from.
    e.Line = Line_;
    if (!line.contains("action") || !line.at("action").is_string()) Missing("action");
    const std::string action = line.at("action").get<std::string>();
    bool known = false;
    for (const auto& a : kActions)
      if (a.Name == action) e.Action = a.Action, known = true;
    if (!known) Fail(Subst(Tr("unknown action \"%1\""), {action}));
    switch (e.Action) {
      case TSessionAction::Start: {
        Keys(line, {"f", "action", "seed", "boxes", "typing"});
        if (!line.contains("seed")) Missing("seed");
        // A null leaves the seed empty, while a missing key is an error: a Start without a seed
        // has to say so.
        if (!line.at("seed").is_null()) e.Seed = UInt32(line, "seed");
        e.Boxes.Committed = AllBoxes(line, "boxes");
        if (line.contains("typing")) {
          if (!line.at("typing").is_object())
            Fail(Subst(Tr("\"%1\" is not an object"), {"typing"}));
          // The assignment sets the outer optional even when the value is null, so an emptied box
          // stays distinct from one that was not being edited.
          for (const auto& [name, value] : line.at("typing").items())
            e.Boxes.Typed[static_cast<size_t>(Control(name))] = BoxValue(value, name);
        }
        break;
      }
      case TSessionAction::Box:
        Keys(line, {"f", "action", "box", "value"});
        if (!line.contains("box") || !line.at("box").is_string()) Missing("box");
        e.Control = Control(line.at("box").get<std::string>());
        if (!line.contains("value")) Missing("value");
        e.Value = BoxValue(line.at("value"), "value");
        break;
      case TSessionAction::Bar:
        Keys(line, {"f", "action", "bar", "position"});
        e.Bar = static_cast<TScrollBar>(Integer(line, "bar", 1, 4) - 1);
        e.Position = Int32(line, "position");
        break;
      case TSessionAction::Hold:
        Keys(line, {"f", "action", "x", "y"});
        e.X = Int32(line, "x");
        e.Y = Int32(line, "y");
        break;
      case TSessionAction::Background:
        Keys(line, {"f", "action", "color", "face"});
        e.Color = UInt32(line, "color");
        e.Face = UInt32(line, "face");
        break;
      default:
        // The remaining actions have no fields of their own, and extra keys are refused for them
        // as well.
        Keys(line, {"f", "action"});
        break;
    }
    return e;
  }

  // Bytes are taken straight from the buffer, so the stream's own end and failure flags do not
  // change.
  std::streambuf& In_;
  // A reference, as is the buffer: both must outlive the reader.
  const std::string& Name_;
  size_t EventCap_;
  std::string Text_;
  int64_t Line_ = 0;
};

}  // namespace

TSession ReadSession(std::istream& in, const std::string& name, size_t eventCap) {
  return TReader(in, name, eventCap).Read();
}

void WriteSession(std::ostream& out, const TSession& session) {
  TJson header = TJson::object();
  // A session without the lab is written as before it, in the version every reader knows.
  header[std::string(kVersionKey)] = session.Lab.On ? TSession::kLabVersion : TSession::kVersion;
  header["background"] = session.Background;
  header["face"] = session.Face;
  header["images"] = TJson::array();
  for (const auto& size : session.Images) header["images"].push_back({size[0], size[1]});
  header["boxes"] = BoxesJson(session.Boxes.Committed);
  if (session.Lab.On) header["lab"] = lab::LabJson(session.Lab);
  out << header.dump() << '\n';
  // In the order they happened: a frame's hashes were taken before the events that follow it.
  size_t check = 0;
  // Goes on from where the last call stopped. With hashes for frames 1, 2 and 3 and one event at
  // frame 2, the lines come out as hashes 1, hashes 2, the event, hashes 3.
  auto checksUpTo = [&](int64_t frame) {
    for (; check < session.Checks.size() && session.Checks[check].Frame <= frame; ++check) {
      const TFrameCheck& c = session.Checks[check];
      TJson line = TJson::object();
      line["f"] = c.Frame;
      TJson sums = TJson::object();
      for (size_t i = 0; i < kPictureCount; ++i) sums[kPictures[i].Key] = Hex(c.Sums.Of[i]);
      line["sums"] = sums;
      out << line.dump() << '\n';
    }
  };
  for (const TSessionEvent& e : session.Events) {
    checksUpTo(e.Frame);
    out << EventJson(e).dump() << '\n';
  }
  // Writes the hashes after the last event. A set for a frame beyond Frames is left out.
  checksUpTo(session.Frames);
  out << TJson{{"end", session.Frames}}.dump() << '\n';
}

std::string SessionText(const TSession& session) {
  std::ostringstream out;
  WriteSession(out, session);
  return out.str();
}

}  // namespace orvilen
