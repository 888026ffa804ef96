#include "server/http.h"

namespace posebridge {

std::optional<std::string_view> Request::header(std::string_view) const { return std::nullopt; }
std::string Request::queryValue(std::string_view) const { return {}; }
void ResponseWriter::setHeader(std::string_view name, std::string value) {
  headers_.push_back({std::string(name), std::move(value)});
}
void ResponseWriter::setStatus(int status) {
  if (!status_) status_ = status;
}
void ResponseWriter::write(std::string_view bytes) { body_.append(bytes); }
std::optional<std::string_view> ResponseWriter::header(std::string_view) const { return std::nullopt; }
void replyError(ResponseWriter& writer, int status, std::string_view message) {
  writer.setStatus(status);
  writer.write(message);
  writer.write("\n");
}
void redirect(ResponseWriter& writer, const Request&, std::string_view location, int status) {
  writer.setHeader("Location", std::string(location));
  writer.setStatus(status);
}
std::optional<std::string_view> Response::header(std::string_view) const { return std::nullopt; }

}  // namespace posebridge
