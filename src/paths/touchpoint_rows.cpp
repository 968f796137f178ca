#include "paths/touchpoint_rows.h"

#include "util/text_format.h"

void str_touchpoint_rows::add(std::uint32_t id, const std::string* name, std::string channel_name,
                              std::size_t position) {
  path_id.push_back(id);
  if (name) path_name.push_back(*name);
  channel.push_back(std::move(channel_name));
  chpos.push_back(static_cast<double>(position));
}

void append_touchpoint_fields(std::string& out, char sep, std::uint32_t path_id,
                              const std::string* path_name, const std::string& channel,
                              std::size_t position) {
  append_count(out, path_id);
  out += sep;
  if (path_name) (out += *path_name) += sep;
  (out += channel) += sep;
  append_count(out, position);
}

touchpoint_sink::touchpoint_sink(const touchpoint_output& how, const std::string& col_sep,
                                 const std::vector<std::string>& measures)
    : file_(how.out_file) {
  if (!to_file()) return;
  const std::string& s = col_sep;
  std::string h = "path_id" + s;
  if (how.emit_path_name) h += "path_name" + s;
  h += "channel" + s + "channel_position";
  for (const std::string& m : measures) h += s + m;
  h += '\n';
  file_.stream << h;
}
