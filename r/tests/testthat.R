library(testthat)
library(lotpick)

test_check("lotpick")
