/*
 * Builds the whole totals text in one string and hands it to the buffered output file in a single
 * write before finish(). `convs`, and `values` when given, are indexed by channel position and
 * must hold an entry for every channel.
 */
#include "markov/channel_totals.h"

#include "util/output_file.h"
#include "util/text_format.h"

void write_channel_totals(const std::string& file, const std::string& col_sep,
                          const std::vector<std::string>& channels,
                          const std::vector<double>& convs, const std::vector<double>* values) {
  buffered_output_file out(file);
  const std::string& s = col_sep;
  std::string text = "channel" + s + "total_conversions";
  if (values) text += s + "total_conversion_value";
  text += '\n';
  for (std::size_t c = 0; c < channels.size(); ++c) {
    text += channels[c] + s;
    append_fixed(text, convs[c]);
    if (values) {
      text += s;
      append_fixed(text, (*values)[c]);
    }
    text += '\n';
  }
  out.stream << text;
  out.finish();
}
