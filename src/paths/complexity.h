// How complex a path set is: its channels, its higher-order states and their groups.
#ifndef QUORVEX_PATHS_COMPLEXITY_H
#define QUORVEX_PATHS_COMPLEXITY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Reads paths[0..npaths) as encoding_channels_cpp and encoding_channels_high_order_cpp
/// would in a chain, without making their texts: `nchannels` gets the channels plus the
/// three special states, `nstates` the higher-order states of `order` plus the three, and
/// `group_sizes` the size of every group in id order (0 once merged) appended. The paths
/// are only read. Throws as check_order before reading a path; polls the stop hook.
void describe_complexity_cpp(const std::string_view* paths, std::size_t npaths,
                             std::uint32_t order, const std::string& sep,
                             std::uint32_t* nchannels, std::uint32_t* nstates,
                             std::vector<std::uint32_t>* group_sizes);

#endif
