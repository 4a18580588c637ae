// What the output alone costs: the same dialogue, console sentences and file lines as
// primzahlen, with the same flush of the file per prime, from primes computed up front
// by a sieve. A run of primzahlen is measured against a run of this.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <vector>

int main()
{
    std::cout << "Bitte geben sie das Limit an, bis wohin die Primzahlen berechnet werden "
                 "sollen\n"
                 "Limit: "
              << std::flush;
    std::int32_t limit = 0;
    if (!(std::cin >> limit)) {
        return 1;
    }

    std::vector<std::int32_t> primes;
    std::vector<bool> composite(limit > 0 ? limit : 0);
    for (std::int64_t n = 2; n < limit; ++n) {
        if (composite[n]) {
            continue;
        }
        if (n >= 3) {
            primes.push_back(static_cast<std::int32_t>(n));
        }
        for (std::int64_t multiple = n * n; multiple < limit; multiple += n) {
            composite[multiple] = true;
        }
    }

    std::ofstream result_file("Primzahlen.txt");
    for (const auto prime : primes) {
        result_file << prime << '\n' << std::flush;
        std::cout << prime << " ist eine Primzahl\n";
    }
    result_file.close();
    std::cout << "----------------------\n"
                 "Primzahlen in Datei 'Primzahlen.txt' geschrieben\n"
                 "\n";
}
