/* A library with a large table of addresses for the loader to relocate (a
   few megabytes of data). Built with ZK_MISSING_FUNCTION it also refers to a
   function no library defines: the loader relocates the table, then fails
   the load and unmaps the library again. */
static int slots[4];

const int* const zk_table[1 << 19] = {[0 ...(1 << 19) - 1] = &slots[1]};

#ifdef ZK_MISSING_FUNCTION
extern int zk_missing_function(void);
int (*const zk_missing)(void) = zk_missing_function;
#endif

const int* zk_table_expected(void)
{
    return &slots[1];
}
