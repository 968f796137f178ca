library(testthat)
library(Quorvex)

test_check("Quorvex")
