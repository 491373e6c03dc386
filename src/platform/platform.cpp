// platform: the shop-platform model (its units arrive with their issues).
