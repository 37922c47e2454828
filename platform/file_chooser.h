// The Open and Save As dialogs as the models see them: the prompt, the filter or proposed name, and the OK
// button's caption; the chosen name comes back, none for Cancel. The desktop shows its dialogs; the headless
// chooser answers from a queue that tests fill, and cancels when it is empty, so nothing ever waits for a user.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin {

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // The file must exist for Open; the caller checks.
  virtual std::optional<std::string> ChooseOpenFile(std::string_view prompt, std::string_view filter,
                                                    std::string_view ok_caption) = 0;
  virtual std::optional<std::string> ChooseSaveFile(std::string_view prompt, std::string_view proposed) = 0;
};

class HeadlessFileChooser final : public FileChooser {
 public:
  void QueueAnswer(std::optional<std::string> answer) { answers_.push_back(std::move(answer)); }
  std::optional<std::string> ChooseOpenFile(std::string_view prompt, std::string_view filter,
                                            std::string_view) override {
    return Next(prompt, filter);
  }
  std::optional<std::string> ChooseSaveFile(std::string_view prompt, std::string_view proposed) override {
    return Next(prompt, proposed);
  }
  const std::string& last_prompt() const { return last_prompt_; }
  const std::string& last_proposal() const { return last_proposal_; }
  int asked() const { return asked_; }

 private:
  std::optional<std::string> Next(std::string_view prompt, std::string_view proposal) {
    ++asked_;
    last_prompt_ = prompt;
    last_proposal_ = proposal;
    if (answers_.empty()) return std::nullopt;
    std::optional<std::string> answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }
  std::deque<std::optional<std::string>> answers_;
  std::string last_prompt_;
  std::string last_proposal_;
  int asked_ = 0;
};

}  // namespace tessarin
