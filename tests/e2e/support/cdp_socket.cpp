/*
 * Speaks just enough WebSocket over a loopback TCP connection to drive a browser by JSON commands.
 * After connect has done the HTTP upgrade, evaluate builds on call, which sends one text frame and
 * then reads messages until the answer with its own id comes. Nothing reads in the background:
 * events are taken off the socket only while a call waits, and are kept in events_ in order of
 * arrival. Failures come back as error strings, not exceptions.
 */
#include "support/cdp_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>

namespace vv_test {

CdpSocket::~CdpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> CdpSocket::connect(int port, const std::string& path) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(std::uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return std::unexpected(std::string("connect: ") + std::strerror(errno));
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Version: 13\r\n\r\n";
  if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
    return std::unexpected("handshake send failed");
  std::string head;
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (head.find("\r\n\r\n") == std::string::npos) {
    char c;
    // One byte at a time, so that reading stops right at the blank line and frame bytes sent
    // behind it stay in the socket for receive.
    if (!read_exact(&c, 1, deadline)) return std::unexpected("handshake answer missing");
    head += c;
  }
  if (head.find(" 101 ") == std::string::npos) return std::unexpected("handshake refused: " + head);
  return {};
}

// The deadline is absolute, so the time left shrinks with each partial read and a slow trickle
// cannot extend it. False covers a timeout, a closed connection and a socket error alike.
bool CdpSocket::read_exact(char* out, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  std::size_t done = 0;
  while (done < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) <= 0) return false;
    ssize_t n = ::recv(fd_, out + done, size - done, 0);
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

// Sends the text as one final frame. The length takes one of three forms: 100 bytes fit in the
// second byte, 300 become the marker 126 followed by 0x01 0x2c, and from 65536 on the marker 127
// precedes eight bytes, high byte first.
bool CdpSocket::send_text(const std::string& text) {
  std::string frame;
  frame += char(0x81);
  if (text.size() < 126) {
    frame += char(0x80 | text.size());
  } else if (text.size() < 65536) {
    frame += char(0x80 | 126);
    frame += char(text.size() >> 8);
    frame += char(text.size() & 0xff);
  } else {
    frame += char(0x80 | 127);
    for (int i = 7; i >= 0; --i) frame += char((std::uint64_t(text.size()) >> (8 * i)) & 0xff);
  }
  // The protocol requires client frames to be masked; the fixed seed makes the masks repeat from
  // run to run.
  static std::mt19937 random(42);
  char mask[4];
  for (char& m : mask) m = char(random());
  frame.append(mask, 4);
  for (std::size_t i = 0; i < text.size(); ++i) frame += char(text[i] ^ mask[i % 4]);
  return ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
}

// Joins the payloads of continued frames until one carries the final bit 0x80.
std::expected<std::string, std::string> CdpSocket::receive(std::chrono::steady_clock::time_point deadline) {
  std::string message;
  for (;;) {
    unsigned char head[2];
    if (!read_exact(reinterpret_cast<char*>(head), 2, deadline)) return std::unexpected("timed out");
    std::uint64_t size = head[1] & 0x7f;
    if (size == 126 || size == 127) {
      unsigned char ext[8];
      int n = size == 126 ? 2 : 8;
      if (!read_exact(reinterpret_cast<char*>(ext), std::size_t(n), deadline)) return std::unexpected("timed out");
      size = 0;
      for (int i = 0; i < n; ++i) size = (size << 8) | ext[i];
    }
    std::string payload(size, '\0');
    if (!read_exact(payload.data(), size, deadline)) return std::unexpected("timed out");
    int opcode = head[0] & 0x0f;
    if (opcode == 8) return std::unexpected("closed");
    // A ping or pong may arrive between the parts of a message, so it is dropped without touching
    // what is gathered so far.
    if (opcode == 9 || opcode == 10) continue;
    message += payload;
    if (head[0] & 0x80) return message;
  }
}

std::expected<nlohmann::json, std::string> CdpSocket::call(const std::string& method, nlohmann::json params,
                                                           const std::string& session, std::chrono::milliseconds timeout) {
  std::int64_t id = next_id_++;
  nlohmann::json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  if (!send_text(message.dump())) return std::unexpected("send failed");
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto text = receive(deadline);
    if (!text) return std::unexpected(method + ": " + text.error());
    auto answer = nlohmann::json::parse(*text, nullptr, false);
    if (answer.is_discarded()) continue;
    // Events carry no id and so get -1, which never matches, as ids are sent from next_id_.
    if (answer.value("id", std::int64_t{-1}) != id) {
      if (answer.contains("method")) events_.push_back(std::move(answer));
      continue;
    }
    if (answer.contains("error")) return std::unexpected(method + ": " + answer["error"].dump());
    return answer.value("result", nlohmann::json::object());
  }
}

std::expected<nlohmann::json, std::string> CdpSocket::evaluate(const std::string& session, const std::string& expression) {
  auto result = call("Runtime.evaluate",
                     {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, session);
  if (!result) return result;
  if (result->contains("exceptionDetails")) return std::unexpected("script failed: " + (*result)["exceptionDetails"].dump());
  // A result without a value, such as undefined, becomes JSON null.
  return (*result)["result"].value("value", nlohmann::json());
}

}  // namespace vv_test
