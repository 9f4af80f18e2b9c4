// tests arrive with the code they cover
