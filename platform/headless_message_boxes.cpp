// Message boxes without a display.
#include "headless_message_boxes.h"

namespace tessarin {

// Alerts and beeps are counted and return at once, while the three kinds of question all go
// through Answer, which records the text and takes its reply from one shared queue, so queued
// answers are used up in the order the questions come.
void HeadlessMessageBoxes::AlertBox(std::string_view text, std::string_view caption) {
  ++alert_count_;
  last_alert_text_ = text;
  last_alert_caption_ = caption;
}

// The default is returned only when the queue is empty, and the question is counted and recorded
// either way.
YesNoCancel HeadlessMessageBoxes::Answer(std::string_view text, YesNoCancel default_answer) {
  ++question_count_;
  last_question_ = text;
  if (queued_answers_.empty()) return default_answer;
  YesNoCancel answer = queued_answers_.front();
  queued_answers_.pop_front();
  return answer;
}

bool HeadlessMessageBoxes::AskYesNo(bool default_no, std::string_view text) {
  return Answer(text, default_no ? YesNoCancel::No : YesNoCancel::Yes) == YesNoCancel::Yes;
}

YesNoCancel HeadlessMessageBoxes::AskYesNoCancel(int default_selector, std::string_view text) {
  return Answer(text, DefaultYesNoCancel(default_selector));
}

// With nothing queued this returns false, so a caller that repeats on true stops.
bool HeadlessMessageBoxes::AskRetryCancel(std::string_view text) {
  return Answer(text, YesNoCancel::Cancel) == YesNoCancel::Yes;
}

void HeadlessMessageBoxes::Beep() { ++beep_count_; }

}  // namespace tessarin
