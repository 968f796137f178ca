# The Rcpp conversions, called directly (not all of them have an entry point) through a
# test-only shared object that `make r-test` builds and names in QUORVEX_TEST_SHIM.

shim_path <- Sys.getenv("QUORVEX_TEST_SHIM")
shim_dll <- if (nzchar(shim_path)) dyn.load(shim_path)

shim <- function(name, ...) {
  if (is.null(shim_dll)) {
    skip("QUORVEX_TEST_SHIM is unset; run `make r-test` to build and load the conversion shim")
  }
  .Call(getNativeSymbolInfo(name, shim_dll), ...)
}

test_that("arma matrices come back with their shape and column-major values", {
  for (m in list(matrix(numeric(0), 0, 0), matrix(c(1.5, -2, 3, NA, Inf, 6), 2, 3),
                 matrix(7, 1, 1), matrix(numeric(0), 3, 0))) {
    r <- shim("shim_mat_to_R", m)
    expect_identical(r, m)
    expect_identical(attr(r, "dim"), dim(m))
  }
})

test_that("a field becomes an unnamed list of rows, each a list of numeric vectors", {
  expect_identical(shim("shim_field_to_R", 2L, 3L),
                   list(list(11, c(12, 12), c(13, 13, 13)),
                        list(21, c(22, 22), c(23, 23, 23))))
  expect_identical(shim("shim_field_to_R", 0L, 3L), list())
  expect_identical(shim("shim_field_to_R", 2L, 0L), list(list(), list()))
})

test_that("R vectors reach arma as doubles in order", {
  expect_identical(shim("shim_vec", c(1.5, NA, -Inf, 0)), c(1.5, NA, -Inf, 0))
  expect_identical(shim("shim_vec", numeric(0)), numeric(0))
  expect_identical(shim("shim_vec", 3:1), c(3, 2, 1))
})

test_that("a list of lists becomes a field as wide as its first inner list", {
  cases <- list(
    list(input = list(list(1, 2:3, 4.5), list(numeric(0), 5L, c(6, 7))),
         want = list(list(1, c(2, 3), 4.5), list(numeric(0), 5, c(6, 7)))),
    list(input = list(list(1, 2), list(3, 4, 5)),
         want = list(list(1, 2), list(3, 4))),
    list(input = list(list(TRUE, c(a = 1L))),
         want = list(list(1, 1))),
    list(input = list(list(), list(9)),
         want = list(list(), list())))
  for (cs in cases) expect_identical(shim("shim_list_field_list", cs$input), cs$want)
})

test_that("ragged or unconvertible lists of lists are clear R errors", {
  cases <- list(
    list(input = list(), class = "std::invalid_argument",
         msg = "R_List2_vec_to_arma_fie_vec: empty list"),
    list(input = list(list(1, 2), list(3)), class = "std::invalid_argument",
         msg = "R_List2_vec_to_arma_fie_vec: inner list 2 has 1 elements, the first 2"),
    list(input = list(list("a")), class = "Rcpp::not_compatible",
         msg = "Not compatible with requested type: [type=character; target=double]."))
  for (cs in cases) {
    e <- cpp_error(shim("shim_list_field_list", cs$input))
    expect_identical(conditionMessage(e), cs$msg)
    expect_identical(class(e), c(cs$class, "C++Error", "error", "condition"))
  }
})

test_that("numeric matrices become 32-bit matrices by truncation and wrap-around", {
  m <- matrix(c(2.9, -1, 0, 2^32 + 3, -2.5, 7, NaN, Inf), 2, 4)
  expect_identical(shim("shim_u32_mat", m),
                   matrix(c(2, 4294967295, 0, 3, 4294967294, 7, 0, 0), 2, 4))
  expect_identical(shim("shim_u32_mat", matrix(1:6, 3, 2)), matrix(as.numeric(1:6), 3, 2))
  expect_identical(shim("shim_u32_mat", matrix(numeric(0), 0, 0)), matrix(numeric(0), 0, 0))

  e <- cpp_error(shim("shim_u32_mat", c(1, 2, 3)))
  expect_identical(conditionMessage(e), "Not a matrix.")
  expect_identical(class(e), c("Rcpp::not_a_matrix", "C++Error", "error", "condition"))
})

test_that("list conversions survive a garbage collection at every allocation", {
  input <- list(list(1, 2:3), list(4, c(5, 6)))
  gctorture(TRUE)
  r <- tryCatch(shim("shim_list_field_list", input), finally = gctorture(FALSE))
  expect_identical(r, list(list(1, c(2, 3)), list(4, c(5, 6))))
})
