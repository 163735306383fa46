#pragma once

#include <QByteArray>
#include <exception>

namespace taly {

// An error that ends the command that raised it. The message is Big5 text, shown as it
// stands in the error box of the handler wrapper.
class Error : public std::exception {
  public:
    explicit Error(QByteArray big5Message) : m_message(std::move(big5Message)) {}
    const QByteArray& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_message.constData(); }

  private:
    QByteArray m_message;
};

} // namespace taly
