#include "regression/records.h"

#include <limits>

str_input data_preparation(arma::mat* data, index_col lags) {
  str_input out;
  if (lags.is_empty()) {
    out.design = *data;
  } else {
    const arma::vec target = data->col(0);
    arma::mat lagged(data->n_rows, lags.n_elem);
    for (arma::uword i = 0; i < lags.n_elem; ++i) lagged.col(i) = lag_column(target, lags(i));
    out.design = arma::join_rows(*data, lagged);
  }
  const arma::uvec rows = arma::find_finite(arma::sum(out.design, 1));
  out.complete = out.design.rows(rows);
  out.correlation = arma::cor(out.complete);
  out.n = static_cast<std::uint32_t>(out.complete.n_rows);
  out.p = static_cast<std::uint32_t>(out.complete.n_cols);
  return out;
}

arma::vec lag_column(const arma::vec& y, std::uint32_t l) {
  // The circular shift brings the last l values to the top; they are no lag values.
  arma::vec out = arma::shift(y, static_cast<arma::sword>(l));
  if (l > 0) out.head(l).fill(std::numeric_limits<double>::quiet_NaN());
  return out;
}

std::map<std::string, double> performances(arma::vec y, arma::vec yhat, std::uint32_t k) {
  arma::vec e = y - yhat;
  const arma::uvec kept = arma::find_finite(e);
  e = e.elem(kept);
  y = y.elem(kept);
  const double m = static_cast<double>(kept.n_elem);
  const double ybar = arma::mean(y);
  const double r = arma::accu(arma::abs(e)) / arma::accu(arma::abs(y - ybar));
  // As doubles, so that m <= k + 1 gives an infinite or negative factor, not a wrap.
  const double kd = static_cast<double>(k);
  return {{"L", 1.0 - r}, {"L_adj", 1.0 - r * (m - 1.0) / (m - kd - 1.0)}};
}
