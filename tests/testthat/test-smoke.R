test_that("heuristic models answer through .Call", {
  r <- heuristic(data.frame(path = "a>b", conv = 1))
  expect_equal(r$vpath_attr_convs_linear, c(0.5, 0.5))
})
