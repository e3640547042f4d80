-- The tables of the sales database that the cleanup touches, as a cash register keeps them.
-- Used by the demo, the tests and the benchmark.

CREATE TABLE kuchyne (
    id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    datum DATETIME NOT NULL,          -- when the order reached the kitchen
    stul VARCHAR(10) NOT NULL,        -- table or counter
    nazev VARCHAR(100) NOT NULL,      -- meal
    mnozstvi DECIMAL(10,3) NOT NULL DEFAULT 1,
    cena DECIMAL(10,2) NOT NULL DEFAULT 0,
    obsluha VARCHAR(40) NOT NULL DEFAULT '',
    vytisknuto TINYINT(1) NOT NULL DEFAULT 0,
    KEY datum (datum)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Drinks: the same shape as meals.
CREATE TABLE kuchynenap LIKE kuchyne;

-- Receipts waiting for the kitchen printer.
CREATE TABLE uctenkynakl (
    id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    datum DATETIME NOT NULL,
    cislo_uctenky INT UNSIGNED NOT NULL,
    nazev VARCHAR(100) NOT NULL,
    mnozstvi DECIMAL(10,3) NOT NULL DEFAULT 1,
    cena DECIMAL(10,2) NOT NULL DEFAULT 0
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
