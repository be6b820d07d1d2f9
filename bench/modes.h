#pragma once

namespace orvilen {
class TMainForm;
}

namespace orvilen::bench {

// The process's peak resident size so far, in kB (VmHWM), or -1 when it cannot be read.
long PeakKilobytes();

// The line of JSON a peak-memory run ends with; `what` names the run ("core", "window").
void PrintPeakMemory(const char* what, long frames, long heldFrames, long firstKilobytes,
                     long lastKilobytes);

// The core's peak memory at the default settings after its first frames and after `frames`
// more of guiding; one line of JSON.
int RunMemory(long frames);

// The frames a second the main window delivers offscreen at requested rates of 50, 200 and
// 1000, each measured for `seconds`; one line of JSON.
int RunDelivered(double seconds);

// For each field of the measured table of heavy frames: how the frame runs, how long it takes,
// how soon Stop and the window's close are answered during it and the longest the event loop
// waited meanwhile; then the cost of handing a heavy frame to the worker.  One line of JSON.
int RunHandoff();

// The window's peak memory after its first frame and after `seconds` of guiding at the default
// settings; one line of JSON.
int RunWindowMemory(double seconds);

// A million guided frames appended to the guiding record: its size against its cap and the
// process's peak memory before and after; one line of JSON.
int RunGuidingMemory(long frames);

// orvilen-run's frames while a star is held, drawing only what guiding reads against every
// picture drawn, `rounds` rounds of the same seeds in turn; the medians and the ratio in one
// line of JSON.
int RunRunnerRatio(int rounds);

#if defined(ORVILEN_BENCH_UI)
// Presses the main window's button of that name.
void Click(TMainForm& form, const char* name);
// Runs the window's events for that long.
void RunEvents(int milliseconds);
// Holds the star nearest the middle of the camera field, as a click on it would.
bool CaptureStar(TMainForm& form);

// The frames a second the main window delivers at a requested 1000 with the guiding graph open
// and closed, `seconds` each six times in turn, guiding on a star; the medians in one line of JSON.
int RunDeliveredWithGraph(double seconds);
#endif

// The main window at 50 frames a second with a star held, at the default and the large sizes:
// the frames a second it delivers and the CPU the process uses meanwhile; one line of JSON.
int RunWindowLoad(double seconds);

}  // namespace orvilen::bench
