/* first-block.c - a first program of one's own against the Kestro driver:
 * it lists the boards, takes one paced block of samples from board 0 and
 * prints its first samples and their mean.
 *
 * The calls it demonstrates, in the order it makes them:
 *   Qlem_OpenDriver   open the driver; it writes how many boards there are
 *   Qlem_GetCardInfo  each board's model name and number of channels
 *   Qlem_ConfigAI     configure board 0 for paced acquisition
 *   Qlem_StartAI      start a paced acquisition of one block on channel 0
 *   Qlem_GetAIBuffer  wait for the block and copy it out, in volts
 *   Qlem_StopAI       end the acquisition
 *   Qlem_CloseDriver  close the driver
 *
 * Steps:
 *   1. Open the driver.
 *   2. List the boards.
 *   3. Take one block from board 0, channel 0.
 *   4. Print its first samples and the mean of the block.
 *   5. Close the driver.
 *
 * Every call returns a status: 0 is success. Each status is checked right
 * after its call; a failure prints the call's name and its status, closes
 * the driver and ends the program with exit status 1.
 */
#include <stdio.h>

#include <Kestro.h>

#define BOARD 0
#define CHANNEL 0
#define RANGE_CODE 0          /* input range 0: bipolar +/- 10 V */
#define BLOCK_SAMPLES 1000    /* one block: 1000 samples ... */
#define RATE_HZ 10000.0f      /* ... at 10000 samples a second, so 0.1 s */
#define BUFFER_SAMPLES 4096   /* the driver's buffer must hold the block */
#define SHOWN_SAMPLES 10

/* Prints which call failed and its status, closes the driver and gives the
 * program's exit status. */
static int Fail(const char* call, StatusCode status)
{
    printf("%s failed with status 0x%04X\n", call, (unsigned)status);
    Qlem_CloseDriver();
    return 1;
}

int main(void)
{
    static float samples[BLOCK_SAMPLES];
    uint16_t boardCount = 0;
    StatusCode status;

    /* 1. Open the driver. A failed open leaves it closed: nothing to close. */
    status = Qlem_OpenDriver(&boardCount);
    if (status != 0) {
        printf("Qlem_OpenDriver failed with status 0x%04X\n", (unsigned)status);
        return 1;
    }
    printf("The driver reports %u board(s)\n", (unsigned)boardCount);

    /* 2. List the boards. A board whose description cannot be read is said
     * and skipped; the others are still listed. */
    for (uint16_t board = 0; board < boardCount; ++board) {
        DeviceInfo device;
        CardInfo card;
        char modelName[KESTRO_MODEL_NAME_SIZE] = "";
        status = Qlem_GetCardInfo(board, &device, &card, modelName);
        if (status != 0) {
            printf("board %u: Qlem_GetCardInfo failed with status 0x%04X\n", (unsigned)board, (unsigned)status);
            continue;
        }
        modelName[KESTRO_MODEL_NAME_SIZE - 1] = '\0';
        printf("board %u: \"%s\", %u channels\n", (unsigned)board, modelName, (unsigned)card.AIChannels);
    }

    /* 3. Take one block. Configure first (trigger source 2, the buffer,
     * gain type 0, reserved 0, as the demo programs do); then start a paced
     * acquisition of exactly one block; the fetch waits until the block's
     * last sample is there. Without boards, board 0 does not exist and the
     * configure says so with its status. */
    status = Qlem_ConfigAI(BOARD, 2, BUFFER_SAMPLES, 0, 0);
    if (status != 0)
        return Fail("Qlem_ConfigAI", status);
    status = Qlem_StartAI(BOARD, CHANNEL, RANGE_CODE, RATE_HZ, BLOCK_SAMPLES);
    if (status != 0)
        return Fail("Qlem_StartAI", status);
    status = Qlem_GetAIBuffer(BOARD, BLOCK_SAMPLES, samples);
    if (status != 0)
        return Fail("Qlem_GetAIBuffer", status);
    status = Qlem_StopAI(BOARD);
    if (status != 0)
        return Fail("Qlem_StopAI", status);

    /* 4. Print the first samples and the mean of the whole block. */
    for (int i = 0; i < SHOWN_SAMPLES; ++i)
        printf("sample %d: %.6f V\n", i, samples[i]);
    double sum = 0.0;
    for (int i = 0; i < BLOCK_SAMPLES; ++i)
        sum += samples[i];
    printf("mean of %d samples: %.6f V\n", BLOCK_SAMPLES, sum / BLOCK_SAMPLES);

    /* 5. Close the driver. */
    status = Qlem_CloseDriver();
    if (status != 0) {
        printf("Qlem_CloseDriver failed with status 0x%04X\n", (unsigned)status);
        return 1;
    }
    return 0;
}
