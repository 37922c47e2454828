// Message boxes without a display: every question gets its default answer unless a test has queued
// answers, and the last texts shown are kept so that tests can look at them.
#pragma once

#include <deque>
#include <string>

#include "message_boxes.h"

namespace tessarin {

class HeadlessMessageBoxes final : public MessageBoxes {
 public:
  void AlertBox(std::string_view text, std::string_view caption) override;
  bool AskYesNo(bool default_no, std::string_view text) override;
  YesNoCancel AskYesNoCancel(int default_selector, std::string_view text) override;
  bool AskRetryCancel(std::string_view text) override;
  void Beep() override;

  // Queues the answer to the next question instead of its default. For AskYesNo, Yes is true and the others
  // false; for AskRetryCancel, Yes stands for Retry and the others for Cancel.
  void QueueAnswer(YesNoCancel answer) { queued_answers_.push_back(answer); }

  int alert_count() const { return alert_count_; }
  const std::string& last_alert_text() const { return last_alert_text_; }
  const std::string& last_alert_caption() const { return last_alert_caption_; }
  int question_count() const { return question_count_; }
  const std::string& last_question() const { return last_question_; }
  int beep_count() const { return beep_count_; }

 private:
  YesNoCancel Answer(std::string_view text, YesNoCancel default_answer);

  std::deque<YesNoCancel> queued_answers_;
  int alert_count_ = 0;
  std::string last_alert_text_;
  std::string last_alert_caption_;
  int question_count_ = 0;
  std::string last_question_;
  int beep_count_ = 0;
};

}  // namespace tessarin
