/* Runs a CP/M program (the Z80 exercisers) on the z80ex library, the yardstick that
 * bench/yardsticks.sh times Velmor's core against: flat 64K RAM, BDOS functions 2 and 9
 * served at 0x0005, the run ends when the program jumps to 0x0000.
 *   z80ex_cpm FILE.COM */
#include <stdint.h>
#include <stdio.h>
#include <z80ex/z80ex.h>

static uint8_t ram[65536];

static Z80EX_BYTE mem_read(Z80EX_CONTEXT* cpu, Z80EX_WORD addr, int m1, void* data) {
  (void)cpu, (void)m1, (void)data;
  return ram[addr];
}
static void mem_write(Z80EX_CONTEXT* cpu, Z80EX_WORD addr, Z80EX_BYTE value, void* data) {
  (void)cpu, (void)data;
  ram[addr] = value;
}
static Z80EX_BYTE port_read(Z80EX_CONTEXT* cpu, Z80EX_WORD port, void* data) {
  (void)cpu, (void)port, (void)data;
  return 0xFF;
}
static void port_write(Z80EX_CONTEXT* cpu, Z80EX_WORD port, Z80EX_BYTE value, void* data) {
  (void)cpu, (void)port, (void)value, (void)data;
}
static Z80EX_BYTE int_read(Z80EX_CONTEXT* cpu, void* data) {
  (void)cpu, (void)data;
  return 0xFF;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: z80ex_cpm FILE.COM\n");
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  size_t size = fread(ram + 0x100, 1, 0xE000, f);
  fclose(f);
  if (!size) return 1;
  ram[5] = 0xC9; /* RET, after the call is served */
  ram[6] = 0x00, ram[7] = 0xF0;
  Z80EX_CONTEXT* cpu = z80ex_create(mem_read, 0, mem_write, 0, port_read, 0, port_write, 0, int_read, 0);
  z80ex_set_reg(cpu, regSP, 0xEFFE);
  z80ex_set_reg(cpu, regPC, 0x100);
  unsigned long long tstates = 0;
  for (;;) {
    Z80EX_WORD pc = z80ex_get_reg(cpu, regPC);
    if (pc == 0) break;
    if (pc == 5) {
      Z80EX_WORD c = z80ex_get_reg(cpu, regBC) & 0xFF, de = z80ex_get_reg(cpu, regDE);
      if (c == 2) putchar(de & 0xFF);
      if (c == 9)
        for (unsigned a = de; a < 0x10000 && ram[a] != '$'; a++) putchar(ram[a]);
      fflush(stdout);
    }
    tstates += (unsigned)z80ex_step(cpu);
  }
  printf("\n%llu t-states\n", tstates);
  z80ex_destroy(cpu);
  return 0;
}
